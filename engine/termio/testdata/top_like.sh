#!/bin/sh
# A full screen drawn the way top draws it: cursor addressing, reverse video,
# colours and line erases, all through the terminal's own terminfo entry.
tput clear
tput cup 0 0; printf 'top - 12:00:00 up 1 day,  2:03,  2 users,  load average: 0.10, 0.20, 0.30'
tput cup 1 0; printf 'Tasks: 123 total,   1 running, 122 sleeping,   0 stopped,   0 zombie'
tput cup 2 0; printf '%%Cpu(s):  1.5 us,  0.5 sy,  0.0 ni, 97.9 id,  0.1 wa'
tput cup 3 0; printf 'MiB Mem :  24000.0 total,  12000.0 free,   6000.0 used'
tput cup 5 0; tput rev; printf '%-80s' '    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM     TIME+ COMMAND'; tput sgr0
i=1
while [ $i -le 17 ]; do
  tput cup $((i + 5)) 0
  if [ $((i % 4)) -eq 1 ]; then tput bold; fi
  if [ $((i % 3)) -eq 0 ]; then tput setaf 2; fi
  printf '%7d %-8s  20   0 %7d %6d %6d S %5s %5s %9s %s' $((1000 + i * 37)) "user$i" $((i * 1234)) $((i * 321)) $((i * 111)) "$i.0" "0.$i" "0:0$((i % 10)).00" "proc$i"
  tput sgr0; tput el
  i=$((i + 1))
done
tput cup 23 0; printf 'end of list'; tput el
