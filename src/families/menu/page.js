// The `menu` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- menu --------------------------------------------------------------------

  // Menus, submenus and items held by the host. An item's `action(id)` runs when the
  // user activates it (a check item has toggled by then).
  function buildMenu(core) {
    const invoke = core.invoke;
    const kinds = {};

    class MenuItemBase extends core.Resource {
      #id;
      #kind;

      constructor(rid, id, kind) {
        super(rid);
        this.#id = id;
        this.#kind = kind;
      }

      get id() {
        return this.#id;
      }

      get kind() {
        return this.#kind;
      }
    }
    // The methods that send one command and give its answer as it comes, here and below:
    // commands.txt.
    menuItemBaseMethods(MenuItemBase, invoke);

    // An object from the host's {rid, kind, id}.
    function wrap(described) {
      if (described == null) {
        return null;
      }
      return new kinds[described.kind](described.rid, described.id, described.kind);
    }

    // The kind an options object stands for inside `items`.
    function kindOf(options) {
      if ('item' in options) return 'Predefined';
      if ('items' in options) return 'Submenu';
      if ('checked' in options) return 'Check';
      if ('icon' in options || 'iconName' in options) return 'Icon';
      return 'MenuItem';
    }

    async function itemOf(item) {
      return item instanceof core.Resource ? item : make(kindOf(item), item);
    }

    async function make(kind, opts = {}) {
      const options = Object.assign({}, opts);
      let handler;
      if (typeof options.action === 'function') {
        const action = options.action;
        handler = new core.Channel((id) => action(id));
      }
      delete options.action;
      if (options.icon instanceof core.Resource) {
        options.icon = options.icon.rid;
      }
      if (Array.isArray(options.items)) {
        options.items = (await Promise.all(options.items.map(itemOf))).map((item) => item.rid);
      }
      return wrap(await invoke('plugin:menu|new', { kind, options, handler }));
    }

    async function rids(items) {
      const list = Array.isArray(items) ? items : [items];
      return (await Promise.all(list.map(itemOf))).map((item) => item.rid);
    }

    // What menus and submenus share.
    const container = (Base) =>
      class extends Base {
        async append(items) {
          return invoke('plugin:menu|append', { rid: this.rid, items: await rids(items) });
        }

        async prepend(items) {
          return invoke('plugin:menu|prepend', { rid: this.rid, items: await rids(items) });
        }

        async insert(items, position) {
          return invoke('plugin:menu|insert', { rid: this.rid, items: await rids(items), position });
        }

        remove(item) {
          return invoke('plugin:menu|remove', { rid: this.rid, item: item.rid });
        }

        async removeAt(position) {
          return wrap(await invoke('plugin:menu|remove_at', { rid: this.rid, position }));
        }

        async items() {
          return (await invoke('plugin:menu|items', { rid: this.rid })).map(wrap);
        }

        async get(id) {
          return wrap(await invoke('plugin:menu|get', { rid: this.rid, id }));
        }

        // At the pointer, or at `at` ({x, y}, logical pixels from the window's top-left).
        popup(at, window) {
          return invoke('plugin:menu|popup', { rid: this.rid, at: at ?? null, window: window ?? null });
        }
      };

    class MenuItem extends MenuItemBase {
      static new(options) {
        return make('MenuItem', options);
      }
    }

    class CheckMenuItem extends MenuItemBase {
      static new(options) {
        return make('Check', options);
      }
    }
    checkMenuItemMethods(CheckMenuItem, invoke);

    class IconMenuItem extends MenuItemBase {
      static new(options) {
        return make('Icon', options);
      }

      // An Image (or its resource id), or null; `iconName` a themed icon name instead.
      setIcon(icon, iconName) {
        const rid = icon instanceof core.Resource ? icon.rid : icon ?? null;
        return invoke('plugin:menu|set_icon', { rid: this.rid, icon: rid, iconName: iconName ?? null });
      }
    }

    class PredefinedMenuItem extends MenuItemBase {
      static new(options) {
        return make('Predefined', options);
      }
    }

    class Submenu extends container(MenuItemBase) {
      static new(options) {
        return make('Submenu', options);
      }
    }

    class Menu extends container(MenuItemBase) {
      static new(options) {
        return make('Menu', options);
      }

      // An Edit and a Window submenu of predefined items.
      static async default() {
        return wrap(await invoke('plugin:menu|create_default'));
      }
    }
    menuMethods(Menu, invoke);

    Object.assign(kinds, {
      Menu,
      Submenu,
      MenuItem,
      Check: CheckMenuItem,
      Icon: IconMenuItem,
      Predefined: PredefinedMenuItem,
    });
    return { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };
  }
  namespace('menu', (built) => buildMenu(built.core));

