// Stand-in page for builds without the web pages: asks the core for app_info through the
// bridge and shows it, which is enough to see that the app and its core talk.
(function () {
  var pending = {};
  var nextId = 1;
  window.__tolvik = {
    receive: function (m) {
      if (!m || m.t !== "reply" || !pending[m.id]) return;
      var done = pending[m.id];
      delete pending[m.id];
      done(m);
    },
  };
  function invoke(cmd, args, done) {
    var id = nextId++;
    pending[id] = done;
    window.webkit.messageHandlers.tolvik.postMessage(JSON.stringify({ t: "invoke", id: id, cmd: cmd, args: args }));
  }
  invoke("app_info", {}, function (m) {
    var el = document.getElementById("app-info");
    el.textContent = m.ok ? "Tolvik " + m.value.version + " (" + m.value.os + ", " + m.value.arch + ")" : m.error;
  });
})();
