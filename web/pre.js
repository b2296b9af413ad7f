// The page's side of the platform module (src/platform_web.cpp): the score
// file's persistent storage, the start gesture, time dropped while the page
// was hidden, the page hidden, shown and going away, the end card, and the
// relay of rooms. Runs before the game's own code.

// Emscripten's HOME; the score file is $HOME/norvane_high_scores.conf.
var norvaneHome = '/home/web_user';
var norvaneScorePath = norvaneHome + '/norvane_high_scores.conf';

// The scores live in the browser's IndexedDB, in the layout the runtime's own
// file-system store uses (a database named after the folder, one store of
// records keyed by path), so that tables saved by earlier pages are read. Only
// the table's record is read and written: a record of any other form at its
// path, or any other record, stops nothing.
var NorvaneDbVersion = 21;
var NorvaneStoreName = 'FILE_DATA';
// A regular file readable by all, as the record of a file is stored.
var NorvaneFileMode = 33188;
// A browser that blocks the storage may never answer: the game starts
// without it after this long.
var NorvaneOpenWaitMs = 3000;
// A save takes milliseconds; one that takes this long is said to have failed.
var NorvaneSaveWaitMs = 10000;
var norvaneDb = null;  // null: the scores are kept for this visit only
var norvaneSaveFailed = false;
var norvaneMerging = false;
// The file as the store last kept it (its bytes as a string), and what a
// closing page puts aside: a save is a read and then a write, and a page
// that goes away between the two never writes. Synchronous storage keeps the
// file, each closing tab under a name of its own; the next visit merges every
// one of them as it merges another tab's stored table, and lets them go
// once the store has kept the result.
var norvaneStoredText = null;
var NorvaneAsidePrefix = 'norvane-scores-aside-';
var norvaneTabName = NorvaneAsidePrefix + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
var norvaneAsideTaken = [];

// One line on the page (and in the console) for the player; null takes it away.
function norvaneNote(text) {
  if (Module.norvaneShowNote)
    Module.norvaneShowNote(text);
  if (text)
    console.warn('Norvane: ' + text);
}

// Calls done(database or null) once: on success, on any failure, or when the
// wait runs out (a late success is then closed again).
function norvaneOpenStore(done) {
  var finished = false;
  function finish(db) {
    if (finished) {
      if (db)
        db.close();
      return;
    }
    finished = true;
    done(db);
  }
  setTimeout(function () { finish(null); }, NorvaneOpenWaitMs);
  try {
    var request = indexedDB.open(norvaneHome, NorvaneDbVersion);
    request.onupgradeneeded = function () {
      var db = request.result;
      var store = db.objectStoreNames.contains(NorvaneStoreName) ?
        request.transaction.objectStore(NorvaneStoreName) : db.createObjectStore(NorvaneStoreName);
      if (!store.indexNames.contains('timestamp'))
        store.createIndex('timestamp', 'timestamp', {unique: false});
    };
    request.onsuccess = function () { finish(request.result); };
    request.onerror = function (e) {
      e.preventDefault();
      finish(null);
    };
  } catch (e) {
    finish(null);  // no indexedDB at all, or one that refuses at once
  }
}

// The table's bytes in a stored record, or null for a record the game did
// not write (a folder's, or of another form).
function norvaneRecordBytes(record) {
  if (!record || typeof record !== 'object')
    return null;
  var contents = record.contents;
  if (contents instanceof Uint8Array)
    return contents;
  if (contents instanceof ArrayBuffer)
    return new Uint8Array(contents);
  return null;
}

function norvaneFileBytes() {
  try {
    return FS.readFile(norvaneScorePath);
  } catch (e) {
    return null;
  }
}

// The table is at most a couple of kilobytes: one character a byte.
function norvaneBytesText(bytes) {
  return bytes ? String.fromCharCode.apply(null, bytes) : null;
}
function norvaneTextBytes(text) {
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; i++)
    bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

// As the page goes: the file, when the store may not hold it as it is now.
function norvanePutAside() {
  if (!norvaneDb)
    return;
  var text = norvaneBytesText(norvaneFileBytes());
  if (text === null || text === norvaneStoredText)
    return;
  try {
    localStorage.setItem(norvaneTabName, text);
  } catch (e) {
    // no synchronous storage either: nothing more can be done now
  }
}

// Once the game runs: the files closing pages put aside join its table,
// which then goes to the store.
function norvaneTakeAside() {
  if (!norvaneDb || !Module._PlatformWebScoresStored)
    return;
  var names = [];
  try {
    for (var i = 0; i < localStorage.length; i++) {
      var name = localStorage.key(i);
      if (name && name.indexOf(NorvaneAsidePrefix) === 0)
        names.push(name);
    }
  } catch (e) {
    return;
  }
  if (names.length === 0)
    return;
  norvaneMerging = true;
  try {
    names.forEach(function (name) {
      var text = localStorage.getItem(name);
      if (text === null)
        return;
      FS.writeFile(norvaneScorePath, norvaneTextBytes(text));
      Module._PlatformWebScoresStored();
    });
  } finally {
    norvaneMerging = false;
  }
  norvaneAsideTaken = names;
  Module.norvaneSync();
}
Module.postRun = Module.postRun || [];
Module.postRun.push(norvaneTakeAside);

Module.preRun = Module.preRun || [];
// The relay of rooms (the game's NORVANE_RELAY): the page's own host, where
// the relay serves the page, unless ?relay=HOST[:PORT] names another.
Module.preRun.push(function () {
  var relay = null;
  try {
    relay = new URLSearchParams(location.search).get('relay');
  } catch (e) {
    // no parameters to read
  }
  ENV.NORVANE_RELAY = relay || location.host;
});
Module.preRun.push(function () {
  // Loaded before main, and so before HighScoresInit reads the file.
  addRunDependency('norvane-scores');
  norvaneOpenStore(function (db) {
    function loaded() {
      Module.norvaneScoresLoaded = true;
      removeRunDependency('norvane-scores');
    }
    norvaneDb = db;
    if (!db) {
      norvaneNote('This browser keeps no storage for the page: the scores will not be kept after it closes.');
      return loaded();
    }
    // The read gets the open's time limit: a store that opened but never
    // answers must not hold the page black. Its table then joins at the
    // first save, which reads the store again.
    var answered = false;
    function answer(bytes) {
      if (answered)
        return;
      answered = true;
      if (bytes) {
        FS.writeFile(norvaneScorePath, bytes);
        norvaneStoredText = norvaneBytesText(bytes);
      }
      loaded();
    }
    setTimeout(function () {
      if (!answered)
        norvaneNote('This browser\'s storage did not answer: the scores may not be kept after the page closes.');
      answer(null);
    }, NorvaneOpenWaitMs);
    try {
      var request = db.transaction([NorvaneStoreName], 'readonly').objectStore(NorvaneStoreName).get(norvaneScorePath);
      request.onsuccess = function () { answer(norvaneRecordBytes(request.result)); };
      request.onerror = function (e) {
        e.preventDefault();
        answer(null);  // the first save tries again
      };
    } catch (e) {
      answer(null);
    }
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

// Called by the game after each rewrite of the score file. In one read-write
// transaction, which IndexedDB runs one at a time across all the page's tabs:
// the stored table is read and joins this tab's (the game merges it as it
// merges another running copy's file, adding this tab's rounds that are not
// stored yet), and the result is stored; once it is, the game is told which
// of its rounds are. A save that fails is said once and the next one tries
// again.
Module.norvaneSyncs = 0;
Module.norvaneSync = function () {
  if (norvaneMerging)
    return;  // the game's own rewrite within the merge below
  var finished = false;
  // How many of this run's rounds the stored file holds, told to the game
  // once the store has kept it: until then they stay rounds to add.
  var mark = null;
  // What this save stores, and the files put aside that the table holds now.
  var storedText = null;
  var asideTaken = norvaneAsideTaken;
  norvaneAsideTaken = [];
  function done(error) {
    if (finished)
      return;
    finished = true;
    Module.norvaneSyncs++;
    if (error && !norvaneSaveFailed)
      norvaneNote('The scores could not be saved in this browser; the next round tries again.');
    else if (!error && norvaneSaveFailed)
      norvaneNote(null);
    norvaneSaveFailed = !!error;
  }
  if (!norvaneDb)
    return done(null);
  // A store that stopped answering fails the save: said, and the next one
  // tries again.
  setTimeout(function () { done('no answer'); }, NorvaneSaveWaitMs);
  try {
    var transaction = norvaneDb.transaction([NorvaneStoreName], 'readwrite');
    var store = transaction.objectStore(NorvaneStoreName);
    var request = store.get(norvaneScorePath);
    request.onsuccess = function () {
      try {
        var stored = norvaneRecordBytes(request.result);
        // Merged even when it reads as this tab's file: another tab's round
        // may have a line just like one of this tab's that is not stored yet.
        if (stored) {
          FS.writeFile(norvaneScorePath, stored);
          norvaneMerging = true;
          try {
            Module._PlatformWebScoresStored();
          } finally {
            norvaneMerging = false;
          }
        }
        var bytes = norvaneFileBytes();
        if (bytes) {
          store.put({timestamp: new Date(), mode: NorvaneFileMode, contents: bytes}, norvaneScorePath);
          storedText = norvaneBytesText(bytes);
          mark = Module._PlatformWebScoresMark ? Module._PlatformWebScoresMark() : null;
        }
      } catch (e) {
        // A store that refuses the record outright: nothing is written.
        done(e);
        transaction.abort();
      }
    };
    transaction.oncomplete = function () {
      // Also when it comes after the wait ran out: those rounds are stored,
      // and would be added twice at the next save.
      if (mark !== null && Module._PlatformWebScoresKept)
        Module._PlatformWebScoresKept(mark);
      if (storedText !== null)
        norvaneStoredText = storedText;
      asideTaken.forEach(function (name) {
        try {
          localStorage.removeItem(name);
        } catch (e) {
          // merged again at the next visit, which changes nothing
        }
      });
      if (finished && norvaneSaveFailed) {
        norvaneSaveFailed = false;
        norvaneNote(null);
      }
      done(null);
    };
    transaction.onerror = function (e) {
      e.preventDefault();
      done(transaction.error || 'error');
    };
    transaction.onabort = function () { done(transaction.error || 'aborted'); };
  } catch (e) {
    done(e);
  }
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

// The page hidden, shown again, or going away: the game hears it within the
// handler, as a hidden page may get no frame more (in an online game the
// other machines are told at once, and the round holds for all). A page
// kept in the back-forward cache may be shown again: it is only hidden.
function norvanePageIsHidden() {
  return document.visibilityState === 'hidden' || document.hidden === true;
}
function norvaneTellHidden(hidden) {
  if (Module.calledRun && Module._PlatformWebPageHidden)
    Module._PlatformWebPageHidden(hidden ? 1 : 0);
}
document.addEventListener('visibilitychange', function () {
  norvaneTellHidden(norvanePageIsHidden());
});
window.addEventListener('pageshow', function (e) {
  if (e.persisted)
    norvaneTellHidden(norvanePageIsHidden());
});
window.addEventListener('pagehide', function (e) {
  norvaneTellHidden(true);
  if (!e.persisted && Module.calledRun && Module._PlatformWebPageLeaving)
    Module._PlatformWebPageLeaving();
  norvanePutAside();
});
