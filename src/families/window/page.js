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

      async innerPosition() { return position(await this.#call('inner_position')); }
      async outerPosition() { return position(await this.#call('outer_position')); }
      async innerSize() { return size(await this.#call('inner_size')); }
      async outerSize() { return size(await this.#call('outer_size')); }
      async currentMonitor() { return monitor(await this.#call('current_monitor')); }
      async primaryMonitor() { return monitor(await this.#call('primary_monitor')); }
      async monitorFromPoint(x, y) { return monitor(await this.#call('monitor_from_point', { x, y })); }
      async availableMonitors() { return (await this.#call('available_monitors')).map(monitor); }
      async cursorPosition() { return position(await this.#call('cursor_position')); }
    }
    // The methods that send one command and give its answer as it comes: commands.txt.
    windowMethods(Window, invoke);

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

