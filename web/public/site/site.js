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
