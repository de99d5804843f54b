// The MCP server limited to this checkout's development build: only instances of build/framewell
// are seen, and the selection follows that build across restarts.
import { realpathSync } from "node:fs";
import { fileURLToPath } from "node:url";

const built = fileURLToPath(new URL("../../build/framewell", import.meta.url));
let executable = built;
try {
  executable = realpathSync(built);
} catch {
  // not built yet: instances of it will register under this path
}
process.env.FRAMEWELL_EXECUTABLE_FILTER = executable;
await import("./framewell-mcp.mjs");
