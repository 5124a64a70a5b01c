// Type declarations of the page API `window.__BRIDGE__` as Talvero Desktop ships it.
// Every function calls one host command through the page bridge and returns a promise
// that rejects with the error text when the host refuses or fails the call.

declare namespace TalveroBridge {
  namespace core {
    /** The text under which objects give their wire form: "__BRIDGE_TO_IPC_KEY__". */
    const SERIALIZE_TO_IPC_FN: '__BRIDGE_TO_IPC_KEY__';
    function invoke<T = unknown>(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<T>;
    function transformCallback(callback?: (data: unknown) => void, once?: boolean): number;
    function convertFileSrc(filePath: string, protocol?: string): string;
    function isDesktopHost(): boolean;
    class Channel<T = unknown> {
      constructor(onmessage?: (message: T) => void);
      readonly id: number;
      onmessage: (message: T) => void;
      /** The wire form, "__CHANNEL__:<id>", under the name SERIALIZE_TO_IPC_FN gives. */
      ['__BRIDGE_TO_IPC_KEY__'](): string;
      toJSON(): string;
    }
    class PluginListener {
      constructor(plugin: string, event: string, channelId: number);
      plugin: string;
      event: string;
      channelId: number;
      unregister(): Promise<void>;
    }
    function addPluginListener<T = unknown>(plugin: string, event: string, callback: (payload: T) => void): Promise<PluginListener>;
    function checkPermissions<T = unknown>(plugin: string): Promise<T>;
    function requestPermissions<T = unknown>(plugin: string): Promise<T>;
    class Resource {
      constructor(rid: number);
      readonly rid: number;
      close(): Promise<void>;
    }
  }

  namespace app {
    // begin members of app: generated from src/families/app/commands.txt by scripts/update-page-api-docs.py
    function getName(): Promise<string>;
    function getVersion(): Promise<string>;
    function getIdentifier(): Promise<string>;
    function getBridgeVersion(): Promise<string>;
    function getBundleType(): Promise<'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis' | null>;
    // end members of app
  }

  namespace dpi {
    class LogicalSize {
      constructor(width: number, height: number);
      readonly type: 'Logical';
      width: number;
      height: number;
      toPhysical(scaleFactor: number): PhysicalSize;
    }
    class PhysicalSize {
      constructor(width: number, height: number);
      readonly type: 'Physical';
      width: number;
      height: number;
      toLogical(scaleFactor: number): LogicalSize;
    }
    class LogicalPosition {
      constructor(x: number, y: number);
      readonly type: 'Logical';
      x: number;
      y: number;
      toPhysical(scaleFactor: number): PhysicalPosition;
    }
    class PhysicalPosition {
      constructor(x: number, y: number);
      readonly type: 'Physical';
      x: number;
      y: number;
      toLogical(scaleFactor: number): LogicalPosition;
    }
  }

  namespace mocks {
    // Takes every call of every namespace and of the page's Notification, with the
    // arguments as they travel; not the link and drag-area scripts (page-api.md, "mocks").
    function mockIPC(handler: (cmd: string, args: unknown, options?: unknown) => unknown): void;
    function mockWindows(current: string, ...additional: string[]): void;
    function clearMocks(): void;
  }

  namespace path {
    enum BaseDirectory {
      Audio = 1, Cache = 2, Config = 3, Data = 4, LocalData = 5, Document = 6, Download = 7, Picture = 8,
      Public = 9, Video = 10, Resource = 11, Temp = 12, AppConfig = 13, AppData = 14, AppLocalData = 15,
      AppCache = 16, AppLog = 17, Desktop = 18, Executable = 19, Font = 20, Home = 21, Runtime = 22,
      Template = 23,
    }
    function appCacheDir(): Promise<string>;
    function appConfigDir(): Promise<string>;
    function appDataDir(): Promise<string>;
    function appLocalDataDir(): Promise<string>;
    function appLogDir(): Promise<string>;
    function audioDir(): Promise<string>;
    function cacheDir(): Promise<string>;
    function configDir(): Promise<string>;
    function dataDir(): Promise<string>;
    function desktopDir(): Promise<string>;
    function documentDir(): Promise<string>;
    function downloadDir(): Promise<string>;
    function executableDir(): Promise<string>;
    function fontDir(): Promise<string>;
    function homeDir(): Promise<string>;
    function localDataDir(): Promise<string>;
    function pictureDir(): Promise<string>;
    function publicDir(): Promise<string>;
    function resourceDir(): Promise<string>;
    function runtimeDir(): Promise<string>;
    function tempDir(): Promise<string>;
    function templateDir(): Promise<string>;
    function videoDir(): Promise<string>;
    // begin members of path: generated from src/families/path/commands.txt by scripts/update-page-api-docs.py
    function resolveResource(path: string): Promise<string>;
    function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string>;
    function sep(): string;
    function delimiter(): string;
    function join(...paths: string[]): Promise<string>;
    function normalize(path: string): Promise<string>;
    function resolve(...paths: string[]): Promise<string>;
    function dirname(path: string): Promise<string>;
    function basename(path: string, ext?: string): Promise<string>;
    function extname(path: string): Promise<string>;
    function isAbsolute(path: string): Promise<boolean>;
    // end members of path
  }

  interface Monitor {
    name: string | null;
    position: dpi.PhysicalPosition;
    size: dpi.PhysicalSize;
    workArea: { position: dpi.PhysicalPosition; size: dpi.PhysicalSize };
    scaleFactor: number;
  }

  namespace window {
    class Window {
      constructor(label: string);
      label: string;
      static getCurrent(): Window;
      static getAll(): Promise<Window[]>;
      static getByLabel(label: string): Promise<Window | null>;
      innerPosition(): Promise<dpi.PhysicalPosition>;
      outerPosition(): Promise<dpi.PhysicalPosition>;
      innerSize(): Promise<dpi.PhysicalSize>;
      outerSize(): Promise<dpi.PhysicalSize>;
      currentMonitor(): Promise<Monitor | null>;
      primaryMonitor(): Promise<Monitor | null>;
      monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
      availableMonitors(): Promise<Monitor[]>;
      cursorPosition(): Promise<dpi.PhysicalPosition>;
      // begin methods of Window: generated from src/families/window/commands.txt by scripts/update-page-api-docs.py
      scaleFactor(): Promise<number>;
      isFullscreen(): Promise<boolean>;
      isMinimized(): Promise<boolean>;
      isMaximized(): Promise<boolean>;
      isFocused(): Promise<boolean>;
      isDecorated(): Promise<boolean>;
      isResizable(): Promise<boolean>;
      isMaximizable(): Promise<boolean>;
      isMinimizable(): Promise<boolean>;
      isClosable(): Promise<boolean>;
      isVisible(): Promise<boolean>;
      isEnabled(): Promise<boolean>;
      isAlwaysOnTop(): Promise<boolean>;
      title(): Promise<string>;
      theme(): Promise<'light' | 'dark'>;
      toggleMaximize(): Promise<void>;
      maximize(): Promise<void>;
      minimize(): Promise<void>;
      close(): Promise<void>;
      setTitle(title: string): Promise<void>;
      // end methods of Window
    }
    function getCurrentWindow(): Window;
    function getAllWindows(): Promise<Window[]>;
    function currentMonitor(): Promise<Monitor | null>;
    function primaryMonitor(): Promise<Monitor | null>;
    function monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
    function availableMonitors(): Promise<Monitor[]>;
    function cursorPosition(): Promise<dpi.PhysicalPosition>;
  }

  namespace webview {
    class Webview {
      constructor(window: window.Window, label: string);
      window: window.Window;
      label: string;
      static getCurrent(): Webview;
      static getAll(): Promise<Webview[]>;
      static getByLabel(label: string): Promise<Webview | null>;
      position(): Promise<dpi.PhysicalPosition>;
      size(): Promise<dpi.PhysicalSize>;
    }
    function getCurrentWebview(): Webview;
    function getAllWebviews(): Promise<Webview[]>;
  }

  namespace webviewWindow {
    class WebviewWindow extends window.Window {
      constructor(label: string);
      static getCurrent(): WebviewWindow;
      static getAll(): Promise<WebviewWindow[]>;
      static getByLabel(label: string): Promise<WebviewWindow | null>;
      position(): Promise<dpi.PhysicalPosition>;
      size(): Promise<dpi.PhysicalSize>;
    }
    function getCurrentWebviewWindow(): WebviewWindow;
    function getAllWebviewWindows(): Promise<WebviewWindow[]>;
  }

  namespace event {
    type TargetKind = 'Any' | 'App' | 'AnyLabel' | 'Window' | 'Webview' | 'WebviewWindow';
    type EventTarget = { kind: 'Any' | 'App' } | { kind: TargetKind; label: string };
    interface Event<T> {
      event: string;
      payload: T;
      id: number;
    }
    type UnlistenFn = () => Promise<void>;
    interface Options {
      target?: string | EventTarget;
    }
    const EventName: {
      readonly WINDOW_RESIZED: 'bridge://resize';
      readonly WINDOW_MOVED: 'bridge://move';
      readonly WINDOW_CLOSE_REQUESTED: 'bridge://close-requested';
      readonly WINDOW_DESTROYED: 'bridge://destroyed';
      readonly WINDOW_FOCUS: 'bridge://focus';
      readonly WINDOW_BLUR: 'bridge://blur';
      readonly WINDOW_SCALE_FACTOR_CHANGED: 'bridge://scale-change';
      readonly WINDOW_THEME_CHANGED: 'bridge://theme-changed';
      readonly WINDOW_CREATED: 'bridge://window-created';
      readonly WEBVIEW_CREATED: 'bridge://webview-created';
      readonly DRAG_ENTER: 'bridge://drag-enter';
      readonly DRAG_OVER: 'bridge://drag-over';
      readonly DRAG_DROP: 'bridge://drag-drop';
      readonly DRAG_LEAVE: 'bridge://drag-leave';
    };
    function listen<T>(event: string, handler: (event: Event<T>) => void, options?: Options): Promise<UnlistenFn>;
    function once<T>(event: string, handler: (event: Event<T>) => void | Promise<void>, options?: Options): Promise<UnlistenFn>;
    function emit(event: string, payload?: unknown): Promise<void>;
    function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void>;
  }

  namespace image {
    // Sent as base64 text: at most 3,145,000 bytes in one call (886 x 886 RGBA pixels).
    type Bytes = Uint8Array | ArrayBuffer | number[];
    class Image extends core.Resource {
      static new(rgba: Bytes, width: number, height: number): Promise<Image>;
      static fromBytes(bytes: Bytes): Promise<Image>;
      static fromPath(path: string): Promise<Image>;
      rgba(): Promise<Uint8Array>;
      // begin methods of Image: generated from src/families/image/commands.txt by scripts/update-page-api-docs.py
      size(): Promise<{ width: number; height: number }>;
      // end methods of Image
    }
  }

  namespace menu {
    type PredefinedKind =
      | 'separator' | 'copy' | 'cut' | 'paste' | 'select_all' | 'undo' | 'redo'
      | 'minimize' | 'maximize' | 'fullscreen' | 'close_window' | 'quit'
      | 'about' | 'hide' | 'hide_others' | 'show_all' | 'services' | 'bring_all_to_front';
    interface ItemOptions {
      id?: string;
      text?: string;
      enabled?: boolean;
      accelerator?: string;
      action?: (id: string) => void;
    }
    interface CheckOptions extends ItemOptions { checked?: boolean; }
    interface IconOptions extends ItemOptions { icon?: image.Image | number | null; iconName?: string; }
    interface PredefinedOptions extends ItemOptions { item: PredefinedKind; }
    type AnyItem = MenuItemBase | ItemOptions | CheckOptions | IconOptions | PredefinedOptions | SubmenuOptions;
    interface SubmenuOptions extends ItemOptions { items?: AnyItem[]; }
    interface MenuOptions { id?: string; items?: AnyItem[]; }
    interface Position { x: number; y: number; }

    abstract class MenuItemBase extends core.Resource {
      readonly id: string;
      readonly kind: 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined';
      // begin methods of MenuItemBase: generated from src/families/menu/commands.txt by scripts/update-page-api-docs.py
      text(): Promise<string>;
      setText(text: string): Promise<null>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<null>;
      setAccelerator(accelerator: string | null): Promise<null>;
      // end methods of MenuItemBase
    }
    class MenuItem extends MenuItemBase {
      static new(options: ItemOptions): Promise<MenuItem>;
    }
    class CheckMenuItem extends MenuItemBase {
      static new(options: CheckOptions): Promise<CheckMenuItem>;
      // begin methods of CheckMenuItem: generated from src/families/menu/commands.txt by scripts/update-page-api-docs.py
      isChecked(): Promise<boolean>;
      setChecked(checked: boolean): Promise<null>;
      // end methods of CheckMenuItem
    }
    class IconMenuItem extends MenuItemBase {
      static new(options: IconOptions): Promise<IconMenuItem>;
      setIcon(icon: image.Image | number | null, iconName?: string): Promise<null>;
    }
    class PredefinedMenuItem extends MenuItemBase {
      static new(options: PredefinedOptions): Promise<PredefinedMenuItem>;
    }
    interface Container {
      append(items: AnyItem | AnyItem[]): Promise<null>;
      prepend(items: AnyItem | AnyItem[]): Promise<null>;
      insert(items: AnyItem | AnyItem[], position: number): Promise<null>;
      remove(item: MenuItemBase): Promise<null>;
      removeAt(position: number): Promise<MenuItemBase | null>;
      items(): Promise<MenuItemBase[]>;
      get(id: string): Promise<MenuItemBase | null>;
      popup(at?: Position | null, window?: string | null): Promise<null>;
    }
    class Submenu extends MenuItemBase {
      static new(options: SubmenuOptions): Promise<Submenu>;
    }
    interface Submenu extends Container {}
    class Menu extends MenuItemBase {
      static new(options?: MenuOptions): Promise<Menu>;
      static default(): Promise<Menu>;
      // begin methods of Menu: generated from src/families/menu/commands.txt by scripts/update-page-api-docs.py
      setAsWindowMenu(window?: string | null): Promise<null>;
      setAsAppMenu(): Promise<null>;
      // end methods of Menu
    }
    interface Menu extends Container {}
  }

  namespace tray {
    interface TrayIconOptions {
      id?: string;
      icon?: image.Image | number | null;
      menu?: menu.Menu | number | null;
      tooltip?: string | null;
      title?: string | null;
      tempDirPath?: string | null;
    }
    class TrayIcon extends core.Resource {
      readonly id: string;
      static new(options?: TrayIconOptions): Promise<TrayIcon>;
      static getById(id: string): Promise<TrayIcon | null>;
      static removeById(id: string): Promise<boolean>;
      setIcon(icon: image.Image | number | null): Promise<null>;
      setMenu(menu: menu.Menu | number | null): Promise<null>;
      // begin methods of TrayIcon: generated from src/families/tray/commands.txt by scripts/update-page-api-docs.py
      setTooltip(tooltip: string | null): Promise<null>;
      setTitle(title: string | null): Promise<null>;
      setVisible(visible: boolean): Promise<null>;
      setTempDirPath(path: string | null): Promise<null>;
      setIconAsTemplate(asTemplate: boolean): Promise<null>;
      setShowMenuOnLeftClick(onLeft: boolean): Promise<null>;
      // end methods of TrayIcon
    }
  }
  namespace shell {
    class EventEmitter {
      addListener(event: string, listener: (...args: unknown[]) => void): this;
      on(event: string, listener: (...args: unknown[]) => void): this;
      once(event: string, listener: (...args: unknown[]) => void): this;
      removeListener(event: string, listener: (...args: unknown[]) => void): this;
      off(event: string, listener: (...args: unknown[]) => void): this;
      removeAllListeners(event?: string): this;
      emit(event: string, ...args: unknown[]): boolean;
      listenerCount(event: string): number;
    }
    /** A running program; the grant refuses its commands to pages. */
    class Child {
      constructor(pid: number);
      pid: number;
      write(data: string | ArrayLike<number>): Promise<never>;
      kill(): Promise<never>;
    }
    /** A program to run; the grant refuses `execute` and `spawn` to pages. */
    class Command extends EventEmitter {
      constructor(program: string, args?: string | string[], options?: object);
      static create(program: string, args?: string | string[], options?: object): Command;
      static sidecar(program: string, args?: string | string[], options?: object): Command;
      readonly stdout: EventEmitter;
      readonly stderr: EventEmitter;
      spawn(): Promise<never>;
      execute(): Promise<never>;
    }
    /** Hands a web, mail or telephone address to the desktop's programs. */
    function open(path: string, openWith?: string): Promise<void>;
  }

  namespace notification {
    interface Options {
      title: string;
      body?: string;
      icon?: string;
      [key: string]: unknown;
    }
    function sendNotification(options: Options | string): void;
    function requestPermission(): Promise<'granted' | 'denied' | 'default'>;
    function isPermissionGranted(): Promise<boolean>;
    /** The following reject: the host does not offer their commands on Linux. */
    function registerActionTypes(types: unknown[]): Promise<never>;
    function pending(): Promise<never>;
    function cancel(notifications: number[]): Promise<never>;
    function cancelAll(): Promise<never>;
    function active(): Promise<never>;
    function removeActive(notifications: unknown[]): Promise<never>;
    function removeAllActive(): Promise<never>;
    function createChannel(channel: object): Promise<never>;
    function removeChannel(id: string): Promise<never>;
    function channels(): Promise<never>;
    function onNotificationReceived(callback: (notification: Options) => void): Promise<core.PluginListener>;
    function onAction(callback: (action: unknown) => void): Promise<core.PluginListener>;
    class Schedule {
      static at(date: Date, repeating?: boolean, allowWhileIdle?: boolean): object;
      static interval(interval: object, allowWhileIdle?: boolean): object;
      static every(kind: string, count: number, allowWhileIdle?: boolean): object;
    }
    const ScheduleEvery: {
      readonly Year: 'year'; readonly Month: 'month'; readonly TwoWeeks: 'twoWeeks'; readonly Week: 'week';
      readonly Day: 'day'; readonly Hour: 'hour'; readonly Minute: 'minute'; readonly Second: 'second';
    };
    const Importance: { readonly None: 0; readonly Min: 1; readonly Low: 2; readonly Default: 3; readonly High: 4 };
    const Visibility: { readonly Secret: -1; readonly Private: 0; readonly Public: 1 };
  }
}

interface Window {
  readonly __BRIDGE__: {
    readonly app: typeof TalveroBridge.app;
    readonly core: typeof TalveroBridge.core;
    readonly dpi: typeof TalveroBridge.dpi;
    readonly event: typeof TalveroBridge.event;
    readonly image: typeof TalveroBridge.image;
    readonly menu: typeof TalveroBridge.menu;
    readonly mocks: typeof TalveroBridge.mocks;
    readonly notification: typeof TalveroBridge.notification;
    readonly path: typeof TalveroBridge.path;
    readonly shell: typeof TalveroBridge.shell;
    readonly tray: typeof TalveroBridge.tray;
    readonly webview: typeof TalveroBridge.webview;
    readonly webviewWindow: typeof TalveroBridge.webviewWindow;
    readonly window: typeof TalveroBridge.window;
  };
}
