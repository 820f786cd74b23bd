// The browser's install offer for the main window: kept when the browser
// makes one, offered in the account menu on touch devices, explained by an
// alert where the browser has no prompt of its own.

export interface DeviceTraits {
  userAgent: string;
  maxTouchPoints: number;
  coarsePointer: boolean;
  width: number;
  hasTouchEvents: boolean;
  standalone: boolean;
}

export function isAppleDevice(d: DeviceTraits): boolean {
  return /iPhone|iPad|iPod/.test(d.userAgent) || (/Macintosh/.test(d.userAgent) && d.hasTouchEvents);
}

export function isTouchDevice(d: DeviceTraits): boolean {
  return isAppleDevice(d) || (d.coarsePointer && d.maxTouchPoints > 0) || (d.maxTouchPoints > 0 && d.width <= 900);
}

export function offersInstall(d: DeviceTraits, native: boolean, installed: boolean, hasOffer: boolean): boolean {
  return !native && isTouchDevice(d) && !installed && (hasOffer || isAppleDevice(d));
}

export const IOS_INSTALL_TEXT = [
  'To install Lumaro Quarn on iOS:',
  '',
  '1. Tap the Share button (the square with an ↑) in Safari\'s toolbar.',
  '2. Scroll down and tap “Add to Home Screen”.',
  '3. Tap “Add”.',
  '',
  "It'll then open like a normal app.",
].join('\n');

export const GENERIC_INSTALL_TEXT =
  "To install: open your browser's menu (⋮) and choose “Install app” / “Add to Home screen”. If you don't see it, the app may already be installed.";

export function deviceTraits(): DeviceTraits {
  const nav = navigator as Navigator & { standalone?: boolean };
  return {
    userAgent: nav.userAgent,
    maxTouchPoints: nav.maxTouchPoints ?? 0,
    coarsePointer: window.matchMedia?.('(pointer: coarse)').matches ?? false,
    width: window.innerWidth,
    hasTouchEvents: 'ontouchend' in document,
    standalone: window.matchMedia?.('(display-mode: standalone)').matches === true || nav.standalone === true,
  };
}

interface InstallEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<unknown>;
}

/** Keeps the browser's offer and the installed flag; `changed` runs whenever either changes. */
export function watchInstallOffer(changed: () => void) {
  let offer: InstallEvent | null = null;
  let installed = deviceTraits().standalone;
  const onOffer = (e: Event) => {
    e.preventDefault();
    offer = e as InstallEvent;
    changed();
  };
  const onInstalled = () => {
    installed = true;
    offer = null;
    changed();
  };
  window.addEventListener('beforeinstallprompt', onOffer);
  window.addEventListener('appinstalled', onInstalled);
  return {
    offered: () => offersInstall(deviceTraits(), false, installed, offer !== null),
    async promptInstall(): Promise<void> {
      if (offer) {
        const kept = offer;
        offer = null;
        await kept.prompt().then(() => kept.userChoice).catch(() => undefined);
        changed();
        return;
      }
      window.alert(isAppleDevice(deviceTraits()) ? IOS_INSTALL_TEXT : GENERIC_INSTALL_TEXT);
    },
    stop() {
      window.removeEventListener('beforeinstallprompt', onOffer);
      window.removeEventListener('appinstalled', onInstalled);
    },
  };
}
