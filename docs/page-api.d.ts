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
    function getName(): Promise<string>;
    function getVersion(): Promise<string>;
    function getIdentifier(): Promise<string>;
    function getBridgeVersion(): Promise<string>;
    function getBundleType(): Promise<'deb' | 'rpm' | 'appimage' | 'msi' | 'nsis' | null>;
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
      scaleFactor(): Promise<number>;
      innerPosition(): Promise<dpi.PhysicalPosition>;
      outerPosition(): Promise<dpi.PhysicalPosition>;
      innerSize(): Promise<dpi.PhysicalSize>;
      outerSize(): Promise<dpi.PhysicalSize>;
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
      currentMonitor(): Promise<Monitor | null>;
      primaryMonitor(): Promise<Monitor | null>;
      monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
      availableMonitors(): Promise<Monitor[]>;
      cursorPosition(): Promise<dpi.PhysicalPosition>;
      toggleMaximize(): Promise<void>;
      maximize(): Promise<void>;
      minimize(): Promise<void>;
      close(): Promise<void>;
      setTitle(title: string): Promise<void>;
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
}

interface Window {
  readonly __BRIDGE__: {
    readonly app: typeof TalveroBridge.app;
    readonly core: typeof TalveroBridge.core;
    readonly dpi: typeof TalveroBridge.dpi;
    readonly mocks: typeof TalveroBridge.mocks;
    readonly path: typeof TalveroBridge.path;
    readonly webview: typeof TalveroBridge.webview;
    readonly webviewWindow: typeof TalveroBridge.webviewWindow;
    readonly window: typeof TalveroBridge.window;
  };
}
