// Types of window.__BRIDGE__ for the platform's pages.

declare namespace __BRIDGE__ {
  namespace core {
    class Resource {
      constructor(rid: number);
      readonly rid: number;
      close(): Promise<null>;
    }
  }

  namespace image {
    type Bytes = Uint8Array | ArrayBuffer | number[];
    class Image extends core.Resource {
      static new(rgba: Bytes, width: number, height: number): Promise<Image>;
      static fromBytes(bytes: Bytes): Promise<Image>;
      static fromPath(path: string): Promise<Image>;
      rgba(): Promise<Uint8Array>;
      size(): Promise<{ width: number; height: number }>;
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

    class MenuItemBase extends core.Resource {
      readonly id: string;
      readonly kind: 'Menu' | 'Submenu' | 'MenuItem' | 'Check' | 'Icon' | 'Predefined';
      text(): Promise<string>;
      setText(text: string): Promise<null>;
      isEnabled(): Promise<boolean>;
      setEnabled(enabled: boolean): Promise<null>;
      setAccelerator(accelerator: string | null): Promise<null>;
    }
    class MenuItem extends MenuItemBase {
      static new(options: ItemOptions): Promise<MenuItem>;
    }
    class CheckMenuItem extends MenuItemBase {
      static new(options: CheckOptions): Promise<CheckMenuItem>;
      isChecked(): Promise<boolean>;
      setChecked(checked: boolean): Promise<null>;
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
      setAsWindowMenu(window?: string | null): Promise<null>;
      setAsAppMenu(): Promise<null>;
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
      setTooltip(tooltip: string | null): Promise<null>;
      setTitle(title: string | null): Promise<null>;
      setVisible(visible: boolean): Promise<null>;
      setTempDirPath(path: string | null): Promise<null>;
      setIconAsTemplate(asTemplate: boolean): Promise<null>;
      setShowMenuOnLeftClick(onLeft: boolean): Promise<null>;
    }
  }
}
