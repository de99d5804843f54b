// Placeholder of the "render" page until the page itself lands.
export default function RenderPage() {
  return <main data-framewell-page="render" />;
}
