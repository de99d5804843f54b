// Placeholder of the "welcome" page until the page itself lands.
export default function WelcomePage() {
  return <main data-framewell-page="welcome" />;
}
