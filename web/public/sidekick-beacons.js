// The Sidekick document's own boot beacons, run while the document is parsed
// and before any module loads, so a window that stays blank says how far it
// got. A classic file, not inline script, so the content-security policy keeps
// script-src 'self'. Nothing here may throw.
(function () {
  function log(line) {
    try {
      var bridge = window.__LQ_NATIVE__;
      if (bridge) bridge.invoke('sidekick_log_line', { line: String(line) }).catch(function () {});
    } catch (e) {
      // best effort
    }
  }
  log('html parsed, inline script ran');
  try {
    window.addEventListener('error', function (e) {
      log('window error: ' + e.message + ' @ ' + e.filename + ':' + e.lineno);
    });
    window.addEventListener('unhandledrejection', function (e) {
      var r = e.reason;
      log('unhandled rejection: ' + (r && r.message ? r.message : r));
    });
    setTimeout(function () {
      var root = document.getElementById('root');
      log('5s check: root children=' + (root ? root.children.length : 'no root') +
        ', stylesheets=' + document.styleSheets.length + ', readyState=' + document.readyState);
    }, 5000);
  } catch (e) {
    // best effort
  }
})();
