// Placeholder of the "ai-agent" page until the page itself lands.
export default function AiAgentPage() {
  return <main data-framewell-page="ai-agent" />;
}
