// The `window` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- window ------------------------------------------------------------------

  function buildWindow(core, dpi) {
    const invoke = core.invoke;
    const position = (p) => new dpi.PhysicalPosition(p.x, p.y);
    const size = (s) => new dpi.PhysicalSize(s.width, s.height);
    const monitor = (m) =>
      m == null
        ? null
        : {
            name: m.name,
            position: position(m.position),
            size: size(m.size),
            workArea: { position: position(m.workArea.position), size: size(m.workArea.size) },
            scaleFactor: m.scaleFactor,
          };

    // A window of the application, by label. Each method asks the host about the
    // window as it is now.
    class Window {
      constructor(label) {
        this.label = label;
      }

      static getCurrent() {
        return new Window(currentWindowLabel());
      }

      static async getAll() {
        return (await allWindowLabels()).map((label) => new Window(label));
      }

      static async getByLabel(label) {
        return (await allWindowLabels()).includes(label) ? new Window(label) : null;
      }

      #call(command, args = {}) {
        return invoke(`plugin:window|${command}`, { label: this.label, ...args });
      }

      scaleFactor() { return this.#call('scale_factor'); }
      async innerPosition() { return position(await this.#call('inner_position')); }
      async outerPosition() { return position(await this.#call('outer_position')); }
      async innerSize() { return size(await this.#call('inner_size')); }
      async outerSize() { return size(await this.#call('outer_size')); }
      isFullscreen() { return this.#call('is_fullscreen'); }
      isMinimized() { return this.#call('is_minimized'); }
      isMaximized() { return this.#call('is_maximized'); }
      isFocused() { return this.#call('is_focused'); }
      isDecorated() { return this.#call('is_decorated'); }
      isResizable() { return this.#call('is_resizable'); }
      isMaximizable() { return this.#call('is_maximizable'); }
      isMinimizable() { return this.#call('is_minimizable'); }
      isClosable() { return this.#call('is_closable'); }
      isVisible() { return this.#call('is_visible'); }
      isEnabled() { return this.#call('is_enabled'); }
      isAlwaysOnTop() { return this.#call('is_always_on_top'); }
      title() { return this.#call('title'); }
      theme() { return this.#call('theme'); }
      async currentMonitor() { return monitor(await this.#call('current_monitor')); }
      async primaryMonitor() { return monitor(await this.#call('primary_monitor')); }
      async monitorFromPoint(x, y) { return monitor(await this.#call('monitor_from_point', { x, y })); }
      async availableMonitors() { return (await this.#call('available_monitors')).map(monitor); }
      async cursorPosition() { return position(await this.#call('cursor_position')); }
      toggleMaximize() { return this.#call('internal_toggle_maximize'); }
      maximize() { return this.#call('maximize'); }
      minimize() { return this.#call('minimize'); }
      close() { return this.#call('close'); }
      setTitle(title) { return this.#call('set_title', { value: title }); }
    }

    async function allWindowLabels() {
      return mockState.windows ? [...mockState.windows.all] : invoke('plugin:window|get_all_windows');
    }

    const current = () => Window.getCurrent();
    return {
      Window,
      getCurrentWindow: () => Window.getCurrent(),
      getAllWindows: () => Window.getAll(),
      currentMonitor: () => current().currentMonitor(),
      primaryMonitor: () => current().primaryMonitor(),
      monitorFromPoint: (x, y) => current().monitorFromPoint(x, y),
      availableMonitors: () => current().availableMonitors(),
      cursorPosition: () => current().cursorPosition(),
    };
  }
  namespace('window', (built) => buildWindow(built.core, built.dpi));

