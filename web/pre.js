// The page's side of the platform module (src/platform_web.cpp): the score
// file's persistent storage, the start gesture, time dropped while the page
// was hidden, and the end card. Runs before the game's own code.

// Emscripten's HOME; the score file is $HOME/norvane_high_scores.conf.
var norvaneHome = '/home/web_user';

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  // The scores live in the browser's IndexedDB, loaded before main (and so
  // before HighScoresInit reads the file).
  FS.mount(IDBFS, {}, norvaneHome);
  addRunDependency('norvane-scores');
  FS.syncfs(true, function (err) {
    if (err)
      console.warn('Norvane: the saved scores could not be loaded', err);
    Module.norvaneScoresLoaded = true;
    removeRunDependency('norvane-scores');
  });
  // Browsers start sound only after a user gesture: the loop does not start
  // behind the start overlay.
  if (Module.norvaneWaitForStart) {
    addRunDependency('norvane-start');
    Module.norvaneWaitForStart(function () {
      removeRunDependency('norvane-start');
    });
  }
});

Module.norvaneSyncs = 0;
Module.norvaneSync = function () {
  FS.syncfs(false, function (err) {
    if (err)
      console.warn('Norvane: the scores could not be saved', err);
    Module.norvaneSyncs++;
  });
};

// A hidden page's timers are throttled (or stopped): the game stands still
// while hidden, and the time that passed is dropped once it is shown again.
var norvaneHiddenSince = false;
function norvaneMarkHidden() {
  norvaneHiddenSince = true;
}
document.addEventListener('visibilitychange', norvaneMarkHidden);
document.addEventListener('freeze', norvaneMarkHidden);
document.addEventListener('resume', norvaneMarkHidden);
Module.norvaneTakeDropped = function () {
  if (document.hidden)
    return 1;
  var dropped = norvaneHiddenSince;
  norvaneHiddenSince = false;
  return dropped ? 1 : 0;
};
