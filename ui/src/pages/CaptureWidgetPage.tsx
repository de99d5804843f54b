// Placeholder of the "capture-widget" page until the page itself lands.
export default function CaptureWidgetPage() {
  return <main data-framewell-page="capture-widget" />;
}
