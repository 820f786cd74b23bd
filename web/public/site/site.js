// Toggle menus of the product pages: a `.menu` holding a `.menu-btn`. One open
// at a time; a click elsewhere or Escape closes them all.
(function () {
  function setOpen(menu, open) {
    menu.setAttribute('data-open', open ? 'true' : 'false');
    var button = menu.querySelector('.menu-btn');
    if (button) button.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  function start() {
    var menus = Array.prototype.slice.call(document.querySelectorAll('.menu')).filter(function (m) {
      return m.querySelector('.menu-btn');
    });
    if (!menus.length) return;
    var closeAll = function () {
      menus.forEach(function (m) { setOpen(m, false); });
    };
    menus.forEach(function (menu) {
      setOpen(menu, false);
      menu.querySelector('.menu-btn').addEventListener('click', function (event) {
        event.stopPropagation();
        var open = menu.getAttribute('data-open') !== 'true';
        closeAll();
        setOpen(menu, open);
      });
    });
    document.addEventListener('click', function (event) {
      if (!menus.some(function (m) { return m.contains(event.target); })) closeAll();
    });
    document.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') closeAll();
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

// The support address, where a page has a place for it: the deployment's own
// (/service-config.json, as the interface reads it) or else the one the build
// names (/site/support.json). With neither the contact section stays hidden.
(function () {
  var contact = document.querySelector('[data-support-contact]');
  if (!contact) return;
  function addressIn(answer) {
    var address = answer && typeof answer.supportEmail === 'string' ? answer.supportEmail.trim() : '';
    return address || null;
  }
  // A web host answers unknown paths with the main document: that names no address.
  function read(path) {
    return fetch(path, { cache: 'no-store' })
      .then(function (res) { return res.ok ? res.json() : null; })
      .then(addressIn, function () { return null; });
  }
  read('/service-config.json')
    .then(function (address) { return address || read('/site/support.json'); })
    .then(function (address) {
      if (!address) return;
      var link = contact.querySelector('[data-support-email]');
      link.href = 'mailto:' + address;
      link.textContent = address;
      contact.hidden = false;
    });
})();
