import { renderFluidControls } from "./fluid/fluidControls";

renderFluidControls(document, window.localStorage);
