// The crash report window's page until its full recovery view lands: the page's address and the two
// ways out, restarting Framewell or exiting it.
import { invoke } from "./api/core";

function button(id: string, label: string, command: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.id = id;
  b.textContent = label;
  b.addEventListener("click", () => {
    void invoke(command).catch((error: unknown) => console.error(`[crash-report] ${command} failed`, error));
  });
  return b;
}

const main = document.querySelector("main") ?? document.body.appendChild(document.createElement("main"));
const address = document.createElement("p");
address.id = "address";
address.textContent = window.location.href;
main.append(
  address,
  button("restart", "Restart Framewell", "restart_framewell_after_crash"),
  button("exit", "Exit", "exit_framewell_after_crash"),
);
