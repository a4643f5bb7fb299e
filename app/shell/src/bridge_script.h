#pragma once
// The script put into the program's page before its own scripts run. It defines
// window.__quenraInvoke(command, args): the call goes as POST <origin>/ipc/<command> with the
// arguments object as body; the promise resolves with the parsed result or rejects with the
// error text (a string). Calls are sent one after another, each when the one before settled,
// so the back end sees them in the page's order.
#include <string>
#include <string_view>

namespace quenra {

inline std::string bridge_script(std::string_view origin) {
  std::string script = R"JS((() => {
  const origin = "@ORIGIN@";
  if (window.location.origin !== origin && !String(window.location.href).startsWith(origin + "/")) return;
  let last = Promise.resolve();
  const send = (command, args) =>
    fetch(origin + "/ipc/" + encodeURIComponent(String(command)), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args === undefined || args === null ? {} : args),
    }).then(
      (response) => response.text().then((text) => {
        let value;
        try { value = JSON.parse(text); } catch (e) { throw "malformed answer to " + command + ": " + text; }
        if (response.ok) return value;
        throw typeof value === "string" ? value : text;
      }),
      (error) => { throw String(error && error.message ? error.message : error); });
  const invoke = (command, args) => {
    const call = last.then(() => send(command, args));
    last = call.catch(() => undefined);
    return call;
  };
  Object.defineProperty(window, "__quenraInvoke", { value: invoke, writable: false, configurable: false });
})();
)JS";
  const std::string_view placeholder = "@ORIGIN@";
  script.replace(script.find(placeholder), placeholder.size(), origin);
  return script;
}

}  // namespace quenra
