// The `tray` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- tray --------------------------------------------------------------------

  // Tray icons of this page. Their menus' items call their own `action`s.
  function buildTray(core) {
    const invoke = core.invoke;
    const ridOf = (value) => (value instanceof core.Resource ? value.rid : value ?? null);

    class TrayIcon extends core.Resource {
      #id;

      constructor(rid, id) {
        super(rid);
        this.#id = id;
      }

      get id() {
        return this.#id;
      }

      // options: id, icon (an Image), menu (a Menu), tooltip, title, tempDirPath.
      static async new(options = {}) {
        const o = Object.assign({}, options);
        o.icon = ridOf(o.icon);
        o.menu = ridOf(o.menu);
        const { rid, id } = await invoke('plugin:tray|new', { options: o });
        return new TrayIcon(rid, id);
      }

      static async getById(id) {
        const rid = await invoke('plugin:tray|get_by_id', { id });
        return rid == null ? null : new TrayIcon(rid, id);
      }

      static removeById(id) {
        return invoke('plugin:tray|remove_by_id', { id });
      }

      setIcon(icon) {
        return invoke('plugin:tray|set_icon', { rid: this.rid, icon: ridOf(icon) });
      }

      setMenu(menu) {
        return invoke('plugin:tray|set_menu', { rid: this.rid, menu: ridOf(menu) });
      }
    }
    // The methods that send one command and give its answer as it comes: commands.txt.
    trayIconMethods(TrayIcon, invoke);

    return { TrayIcon };
  }
  namespace('tray', (built) => buildTray(built.core));

