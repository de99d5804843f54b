// Framewell's MCP server: AI clients start it with Node.js and talk JSON-RPC over stdin/stdout.
import { createBridgeClient } from "./bridge-client.mjs";
import { readBridgeSettings } from "./bridge-settings.mjs";
import { createMcpServer } from "./mcp-server.mjs";

const client = createBridgeClient(readBridgeSettings());
const server = createMcpServer({
  client,
  io: {
    input: process.stdin,
    write: (text) => process.stdout.write(text),
    exit: (status) => {
      process.exitCode = status;
      // Let the last replies drain before leaving.
      process.stdout.write("", () => process.exit(status));
    },
  },
});
for (const signal of ["SIGTERM", "SIGINT"]) process.once(signal, () => server.signalShutdown());
server.start();
