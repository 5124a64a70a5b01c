'use strict';
// The page API's `shell` namespace: `open` hands a web, mail or telephone address to the
// desktop's programs. `Command` and `Child` mirror a program-running interface whose
// commands the host refuses to pages.
(function () {
  if (!window.__BRIDGE__) {
    return;
  }

  // The API's own invoke, which asks the page's test doubles first (mocks.mockIPC).
  const core = window.__BRIDGE__.core;
  const invoke = core.invoke;

  class EventEmitter {
    #listeners = new Map();

    addListener(event, listener) {
      return this.on(event, listener);
    }

    on(event, listener) {
      const list = this.#listeners.get(event) || [];
      list.push({ listener, once: false });
      this.#listeners.set(event, list);
      return this;
    }

    once(event, listener) {
      const list = this.#listeners.get(event) || [];
      list.push({ listener, once: true });
      this.#listeners.set(event, list);
      return this;
    }

    removeListener(event, listener) {
      return this.off(event, listener);
    }

    off(event, listener) {
      const list = this.#listeners.get(event);
      if (list) {
        const index = list.findIndex((entry) => entry.listener === listener);
        if (index >= 0) {
          list.splice(index, 1);
        }
      }
      return this;
    }

    removeAllListeners(event) {
      if (event === undefined) {
        this.#listeners.clear();
      } else {
        this.#listeners.delete(event);
      }
      return this;
    }

    emit(event, ...args) {
      const list = this.#listeners.get(event);
      if (!list || list.length === 0) {
        return false;
      }
      for (const entry of [...list]) {
        if (entry.once) {
          this.off(event, entry.listener);
        }
        entry.listener(...args);
      }
      return true;
    }

    listenerCount(event) {
      return (this.#listeners.get(event) || []).length;
    }
  }

  class Child {
    constructor(pid) {
      this.pid = pid;
    }

    write(data) {
      return invoke('plugin:shell|stdin_write', {
        pid: this.pid,
        buffer: typeof data === 'string' ? data : Array.from(data),
      });
    }

    kill() {
      return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid });
    }
  }

  class Command extends EventEmitter {
    constructor(program, args = [], options) {
      super();
      this.program = program;
      this.args = typeof args === 'string' ? [args] : args;
      this.options = options || {};
      this.stdout = new EventEmitter();
      this.stderr = new EventEmitter();
    }

    static create(program, args = [], options) {
      return new Command(program, args, options);
    }

    static sidecar(program, args = [], options) {
      return new Command(program, args, Object.assign({}, options, { sidecar: true }));
    }

    async spawn() {
      const onEvent = core.transformCallback((event) => {
        switch (event.event) {
          case 'Error':
            this.emit('error', event.payload);
            break;
          case 'Terminated':
            this.emit('close', event.payload);
            break;
          case 'Stdout':
            this.stdout.emit('data', event.payload);
            break;
          case 'Stderr':
            this.stderr.emit('data', event.payload);
            break;
        }
      });
      const pid = await invoke('plugin:shell|spawn', {
        program: this.program,
        args: this.args,
        options: this.options,
        onEvent,
      });
      return new Child(pid);
    }

    async execute() {
      return invoke('plugin:shell|execute', {
        program: this.program,
        args: this.args,
        options: this.options,
      });
    }
  }

  async function open(path, openWith) {
    await invoke('plugin:shell|open', { path, with: openWith });
  }

  window.__BRIDGE_PLUGIN_SHELL__ = Object.freeze({ Child, Command, EventEmitter, open });
  Object.defineProperty(window.__BRIDGE__, 'shell', {
    value: window.__BRIDGE_PLUGIN_SHELL__,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
