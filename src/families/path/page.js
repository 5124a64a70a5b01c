// The `path` namespace of the page API: a part of the page API's closure, joined in at
// build time between src/bridge/page/api_core.js and api_assembly.js (see there).
  // ---- path --------------------------------------------------------------------

  function buildPath(core) {
    const invoke = core.invoke;
    const BaseDirectory = Object.freeze({
      Audio: 1,
      Cache: 2,
      Config: 3,
      Data: 4,
      LocalData: 5,
      Document: 6,
      Download: 7,
      Picture: 8,
      Public: 9,
      Video: 10,
      Resource: 11,
      Temp: 12,
      AppConfig: 13,
      AppData: 14,
      AppLocalData: 15,
      AppCache: 16,
      AppLog: 17,
      Desktop: 18,
      Executable: 19,
      Font: 20,
      Home: 21,
      Runtime: 22,
      Template: 23,
    });

    const directory = (kind) => () => invoke('plugin:path|resolve_directory', { directory: kind });

    // The members that send one command, and the places of sep and delimiter among
    // them: commands.txt.
    return pathMembers(invoke, {
      BaseDirectory,
      appCacheDir: directory(BaseDirectory.AppCache),
      appConfigDir: directory(BaseDirectory.AppConfig),
      appDataDir: directory(BaseDirectory.AppData),
      appLocalDataDir: directory(BaseDirectory.AppLocalData),
      appLogDir: directory(BaseDirectory.AppLog),
      audioDir: directory(BaseDirectory.Audio),
      cacheDir: directory(BaseDirectory.Cache),
      configDir: directory(BaseDirectory.Config),
      dataDir: directory(BaseDirectory.Data),
      desktopDir: directory(BaseDirectory.Desktop),
      documentDir: directory(BaseDirectory.Document),
      downloadDir: directory(BaseDirectory.Download),
      executableDir: directory(BaseDirectory.Executable),
      fontDir: directory(BaseDirectory.Font),
      homeDir: directory(BaseDirectory.Home),
      localDataDir: directory(BaseDirectory.LocalData),
      pictureDir: directory(BaseDirectory.Picture),
      publicDir: directory(BaseDirectory.Public),
      resourceDir: directory(BaseDirectory.Resource),
      runtimeDir: directory(BaseDirectory.Runtime),
      tempDir: directory(BaseDirectory.Temp),
      templateDir: directory(BaseDirectory.Template),
      videoDir: directory(BaseDirectory.Video),
      sep: () => internals().plugins.path.sep,
      delimiter: () => internals().plugins.path.delimiter,
    });
  }
  namespace('path', (built) => buildPath(built.core));

