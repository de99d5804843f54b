// Placeholder of the "ai-setup" page until the page itself lands.
export default function AiSetupPage() {
  return <main data-framewell-page="ai-setup" />;
}
