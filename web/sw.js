// The page's service worker: it keeps the page's files in a cache named by
// the build, so that after one visit the game starts and plays with no
// network. A new build comes with a new name here (web/site.cmake writes it):
// the browser installs the new worker, which fetches the new files into a
// cache of its own, takes over and deletes the old caches.
'use strict';

const Build = '@NORVANE_BUILD@';
const CacheName = 'norvane-' + Build;
const Files = [@NORVANE_FILES@];

self.addEventListener('install', (event) => {
  // Straight from the server, past any HTTP cache: the files of this build.
  event.waitUntil(caches.open(CacheName)
    .then((cache) => cache.addAll(Files.map((f) => new Request(f, {cache: 'reload'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('norvane-') && n !== CacheName)
                                      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The cache first, the network for anything it does not hold.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET')
    return;
  event.respondWith(caches.open(CacheName)
    .then((cache) => cache.match(event.request, {ignoreSearch: true}))
    .then((hit) => hit || fetch(event.request)));
});
