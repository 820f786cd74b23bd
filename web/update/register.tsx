// The update pill's place in the window: the watcher around the whole page,
// the pill alone until a frame shows, then in the frame's top bar.

import { registeredPageParts } from '../ui/panels';
import { TopBarUpdate, UpdateEscape, UpdateProvider } from './UpdatePill';

export function registerUpdatePill(): void {
  registeredPageParts.page = (content) => (
    <UpdateProvider>
      {content}
      <UpdateEscape />
    </UpdateProvider>
  );
  registeredPageParts.topBar = ({ store }) => <TopBarUpdate showError={store.showError} />;
}
