// Placeholder of the "file-browser" page until the page itself lands.
export default function FileBrowserPage() {
  return <main data-framewell-page="file-browser" />;
}
