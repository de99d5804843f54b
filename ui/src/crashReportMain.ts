import "./hackFont.css";
import { recoveryQuery, renderRecoveryPage } from "./app/crashReportPage";

void renderRecoveryPage(document, window.__FRAMEWELL__, recoveryQuery(window.location.search));
