// Placeholder of the "editor" page until the page itself lands.
export default function EditorPage() {
  return <main data-framewell-page="editor" />;
}
