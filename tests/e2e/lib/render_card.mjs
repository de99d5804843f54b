// An instance whose render pages open the render test card (FRAMEWELL_TEST_RENDER_CARD) in `mode`,
// with its library under a temporary home and page console lines copied to its output. For the
// whole describe block: started before its tests, stopped after them. Answers the state object
// ({home, library, app}) that the block's tests read.
import path from 'node:path';
import { after, before } from 'node:test';

import { makeTempHome, markOnboarded, startApp, stopApp } from './app.mjs';
import { waitForDoor } from './page_call.mjs';

export function withCardApp(mode, extraEnv = {}) {
  const state = {};
  before(async () => {
    state.home = await makeTempHome();
    await markOnboarded(state.home);  // no welcome window to take the focus
    state.library = path.join(state.home.root, 'library');
    state.app = startApp(state.home, {
      env: { FRAMEWELL_TEST_RENDER_CARD: mode, FRAMEWELL_LIBRARY_ROOT: state.library, FRAMEWELL_TEST_PAGE_CONSOLE: '1', ...extraEnv },
    });
    await waitForDoor(state.home, state.app);
  });
  after(async () => {
    await stopApp(state.app);
    await state.home.cleanup();
  });
  return state;
}
