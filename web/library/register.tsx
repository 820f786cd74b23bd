import { registeredViews } from '../app/frame/panels';
import { IconBookOpen } from '../app/ui/icons';
import { LibraryPage } from './LibraryPage';

/** The "artifacts" view of the main window: the Library shelf and PDF conversion. */
export function registerLibraryView(): void {
  registeredViews.artifacts = {
    tab: 'Artifacts',
    icon: IconBookOpen, toolsPlace: 2, tabTitle: 'Artifacts — every artifact across every chat, in one place',
    content: ({ store }) => <LibraryPage store={store} />,
  };
}
