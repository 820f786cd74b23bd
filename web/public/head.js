// Runs in the document head before the entry: the web-app manifest of this
// channel, and on the beta host the beta icons and title. A file, not inline
// script, so the content-security policy keeps script-src 'self'.
(function () {
  var BETA_HOST = 'beta.lumaroquarn.app';
  var beta = location.hostname === BETA_HOST;
  var manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = beta ? '/manifest-beta.webmanifest' : '/manifest.webmanifest';
  document.head.appendChild(manifest);
  if (!beta) return;
  var icons = document.querySelectorAll('link[id^="icon-"]');
  for (var i = 0; i < icons.length; i++) icons[i].href = icons[i].getAttribute('href').replace(/\.png$/, '-beta.png');
  var apple = document.getElementById('apple-icon');
  if (apple) apple.href = '/icon-256-beta.png';
  document.title = 'Lumaro Quarn (Beta)';
})();
