import { registeredViews } from '../ui/panels';
import type { FrameStore } from '../store/frame-store';
import { IconBookOpen } from '../ui/icons';
import { ArtifactsRail } from './ArtifactsRail';
import { LibraryPage } from './LibraryPage';

/** The "artifacts" view of the main window: the shelf, the picked chat's documents, and its chat rail in the sidebar. */
export function registerLibraryView(store: FrameStore): void {
  registeredViews.artifacts = {
    tab: 'Artifacts',
    icon: IconBookOpen, toolsPlace: 2, tabTitle: 'Artifacts — every artifact across every chat, in one place',
    content: () => <LibraryPage store={store} />,
    sidebar: () => <ArtifactsRail store={store} />,
  };
}
