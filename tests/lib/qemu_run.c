/* Runs GUEST, a program of another CPU, under QEMU (qemu-user) with this
   program's arguments, in this program's place. qemu gives its guest a
   stack of 8 MiB whatever ulimit -s says: the limit in force is passed on
   with -s. */
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv) {
  char *args[argc + 4];
  char stack[32];
  struct rlimit limit;
  int n = 0;
  args[n++] = QEMU;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    snprintf(stack, sizeof stack, "%llu", (unsigned long long)limit.rlim_cur);
    args[n++] = "-s";
    args[n++] = stack;
  }
  args[n++] = GUEST;
  for (int i = 1; i < argc; ++i) args[n++] = argv[i];
  args[n] = NULL;
  execv(QEMU, args);
  perror(QEMU);
  return 127;
}
