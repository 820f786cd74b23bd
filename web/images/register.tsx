// The image work's places in the main window: the Images panel, the studio
// overlay over the frame, the Image Crafter and the Denoise page.

import { registeredOverlays, registeredPanels, registeredViews } from '../ui/panels';
import type { FrameStore } from '../store/frame-store';
import { IconPalette } from '../ui/icons';
import { characterBook } from './crafter/characters';
import { ImageCrafterPage } from './crafter/ImageCrafterPage';
import { CrafterRail } from './crafter/CrafterRail';
import { DenoisePage } from './denoise/DenoisePage';
import { ImageStudio } from './ImageStudio';
import { ImagesTab, imagesCount } from './ImagesTab';
import { studioHostOf } from './studio-host';
import { useSubscribed } from './use-subscribed';

function CrafterView({ store, openRouterKey }: { store: FrameStore; openRouterKey: string }) {
  const book = characterBook();
  useSubscribed(book);
  if (!book.loaded) return null;
  return <ImageCrafterPage characters={book.list} onChange={(list) => book.set(list)} openRouterKey={openRouterKey} onError={(text) => store.showError(text)} />;
}

function StudioLayer({ store }: { store: FrameStore }) {
  const host = studioHostOf(store);
  useSubscribed(host);
  if (store.state.activeChatId === null) return null;
  return (
    <ImageStudio
      session={host.session}
      visible={host.visible}
      onClose={() => host.close()}
      onSaveDefaults={(model, size) => void store.updateSettingsWith((s) => ({ ...s, imageDraftModel: model, imageDraftSize: size }))}
    />
  );
}

let registered = false;

export function registerImageWork(): void {
  if (registered) return;
  registered = true;
  registeredPanels.images = {
    title: () => 'Images — this chat’s image library and the studio',
    badge: ({ chat }) => (imagesCount(chat) ? String(imagesCount(chat)) : ''),
    content: ({ store, chat }) => <ImagesTab store={store} chat={chat} />,
  };
  registeredOverlays.push(({ store }) => <StudioLayer store={store} />);
  registeredViews.images = {
    tab: 'Image Crafter',
    icon: IconPalette, toolsPlace: 5, tabTitle: 'Image Crafter — every generated image in one place, and the studio that makes them',
    content: ({ store, settings }) => <CrafterView store={store} openRouterKey={settings.openrouterApiKey ?? ''} />,
    sidebar: ({ store }) => <CrafterRail store={store} />,
  };
  registeredViews.denoise = {
    tab: 'Denoise',
    icon: IconPalette, toolsPlace: 3, tabTitle: 'Denoise — clean up image noise',
    open: (store) => {
      store.switchMainView('denoise');
      store.setSettingsOpen(false);
      store.setSidebarOpen(false);
    },
    content: ({ store, settings }) => <DenoisePage settings={settings} onClose={() => store.leaveToolView()} />,
  };
}
