import { registeredViews } from '../app/frame/panels';
import { LibraryPage } from './LibraryPage';

/** The "artifacts" view of the main window: the Library shelf and PDF conversion. */
export function registerLibraryView(): void {
  registeredViews.artifacts = {
    tab: 'Artifacts',
    content: ({ store }) => <LibraryPage store={store} />,
  };
}
