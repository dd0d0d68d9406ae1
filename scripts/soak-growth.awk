# The soak's growth check (scripts/soak-demo.sh) over its samples, soak.csv:
#   awk -F, -v run=RUN -v kb=KB -v pc=PERCENT -v rpc=RSS_PERCENT -f soak-growth.awk soak.csv
# It prints what it measured and exits 1 when anything grew past its limit. Columns: seconds,
# run, run_seconds, rss_kb, hwm_kb, vsz_kb, threads, fds, heap_kb, pools_kb; only the rows of the
# run RUN count, by their seconds since its start.
function mean(a, from, to,   i, m, k) { for (i = 1; i <= n; i++) if (t[i] >= from && t[i] < to && a[i] != "") { m += a[i]; k++ } return k ? m / k : -1 }
function most(a, from, to,   i, m) { for (i = 1; i <= n; i++) if (t[i] >= from && t[i] < to && a[i] > m) m = a[i]; return m }
# Where a column has settled: the first sample from 60 s on, up to the middle of the run, after
# which it grows by less than `limit` in five minutes (the game may still be loading in the
# second minute of a loaded machine, and the sanitizer's pools fill for minutes); `otherwise`
# when there is none. Sets `full` to whether it settled.
function settle(a, limit, otherwise,   i) {
  for (i = 1; i <= n; i++)
    if (t[i] >= 60 && t[i] <= latest && a[i] != "" && most(a, t[i], t[i] + 300) - a[i] < limit) { full = 1; return t[i] }
  full = 0; return otherwise }
NR > 1 && $2 == run { n++; t[n] = $3; rss[n] = $4; thr[n] = $7; fd[n] = $8; heap[n] = $9; pools[n] = $10; if ($4 > peak) peak = $4 }
END {
  if (n == 0 || t[n] < 120) { print "soak: too short to measure growth (under two minutes)"; exit 1 }
  end = t[n] + 1; tail = t[n] - 59
  latest = int(t[n] / 2); if (latest < 60) latest = 60
  # The resident memory is measured from where the pools are full.
  from = 60; p1 = mean(pools, tail, end)
  if (p1 >= 0) {
    from = settle(pools, kb, latest)
    p0 = mean(pools, from, from + 60)
    printf "sanitizer pools: %d kB in the minute from %d s, %d kB in the last; %s\n", p0, from, p1,
           full ? "full from " from " s" : "still filling at the middle of the run, measured from there"
  } else print "sanitizer pools: not read; resident memory measured from the second minute"
  r0 = mean(rss, from, from + 60); r1 = mean(rss, tail, end)
  # The live heap, the threads and the open files from where each has settled; one that grew all
  # through the first half of the run, from the second minute: all of its growth counts.
  hfrom = settle(heap, kb, 60); hfull = full; h0 = mean(heap, hfrom, hfrom + 60); h1 = mean(heap, tail, end)
  rlimit = r0 * (h0 >= 0 ? rpc : pc) / 100; if (rlimit < kb) rlimit = kb
  printf "resident: %d kB in the minute from %d s, %d kB in the last (to %d s): %+d kB, %+.2f%% (limit %d kB); peak %d kB\n",
         r0, from, r1, t[n], r1 - r0, (r1 - r0) * 100 / r0, rlimit, peak
  bad = r1 - r0 > rlimit
  if (h0 >= 0 && h1 >= 0) {
    hlimit = h0 * pc / 100; if (hlimit < kb) hlimit = kb
    printf "live heap: %d kB in the minute from %d s (%s), %d kB in the last: %+d kB, %+.2f%% (limit %d kB)\n",
           h0, hfrom, hfull ? "settled" : "growing through the first half", h1, h1 - h0, (h1 - h0) * 100 / h0, hlimit
    bad = bad || h1 - h0 > hlimit
  } else print "live heap: not read"
  tfrom = settle(thr, 1, 60); ffrom = settle(fd, 1, 60)
  bt = most(thr, tfrom, tfrom + 60); lt = most(thr, tail, end); bf = most(fd, ffrom, ffrom + 60); lf = most(fd, tail, end)
  printf "threads: %d -> %d (from %d s); open files: %d -> %d (from %d s)\n", bt, lt, tfrom, bf, lf, ffrom
  exit bad || lt > bt || lf > bf }
