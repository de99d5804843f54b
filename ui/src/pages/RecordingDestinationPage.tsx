// Placeholder of the "recording-destination" page until the page itself lands.
export default function RecordingDestinationPage() {
  return <main data-framewell-page="recording-destination" />;
}
