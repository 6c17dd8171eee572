PS1='\[\e[1;32m\]halvane\[\e[0m\]:\[\e[34m\]\w\[\e[0m\]\$ '
