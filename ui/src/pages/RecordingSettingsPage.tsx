// Placeholder of the "settings" page until the page itself lands.
export default function RecordingSettingsPage() {
  return <main data-framewell-page="settings" />;
}
