// Placeholder of the "ai-setup" page until the page itself lands; agents already see its controls.
import { AI_SETUP_SURFACE, useAgentBridge } from "../agentBridge/pageBridge";

export default function AiSetupPage() {
  useAgentBridge(AI_SETUP_SURFACE);
  return <main data-framewell-page="ai-setup" />;
}
