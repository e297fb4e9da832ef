// The benches' measure of a page's memory from outside the browser.
import fs from 'node:fs';

export // Resident memory of the browser's renderer processes (descendants of `rootPid`), in MB.
function rendererMb(rootPid) {
  const parent = new Map();
  const pids = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (e) { /* gone */ }
  }
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p === rootPid) return true;
    }
    return false;
  };
  let kbTotal = 0;
  for (const pid of parent.keys()) {
    try {
      if (!descends(pid) || !fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) {
        continue;
      }
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      kbTotal += rss ? Number(rss[1]) : 0;
    } catch (e) { /* gone */ }
  }
  return kbTotal / 1024;
}
