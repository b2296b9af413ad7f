// test_report -- what the browser test scripts share: checks that print "ok" or "FAIL" with their
// name, named steps whose throw fails them, and the closing count "N passed, N failed".
'use strict';

let passed = 0;
let failed = 0;

function check(name, ok, detail) {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail === undefined ? '' : ': ' + detail}`);
  }
}

// A named step whose throw (a timeout, a missing state) fails it and skips the rest.
async function step(name, fn) {
  try {
    await fn();
    return true;
  } catch (e) {
    check(name, false, e && e.message ? e.message.split('\n')[0] : String(e));
    return false;
  }
}

// Runs a script's main; a throw out of it fails the run. The count is the last line printed.
function runTests(what, main) {
  main().catch((e) => {
    failed++;
    console.log(`FAIL the ${what} run: ${e && e.stack ? e.stack : e}`);
  }).finally(() => {
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed > 0 ? 1 : 0;
  });
}

module.exports = {check, step, runTests};
