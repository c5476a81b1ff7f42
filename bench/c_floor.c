/* The floor for one korvane-led run: the least a C program does to deliver
 * one command with its acknowledgement. It connects, writes the two bytes,
 * waits until the kernel's send queue is empty, and closes.
 *   bench_c_floor ADDRESS PORT */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    struct sockaddr_in board = {.sin_family = AF_INET};
    if (argc != 3 || inet_pton(AF_INET, argv[1], &board.sin_addr) != 1)
        return 2;
    board.sin_port = htons((unsigned short)atoi(argv[2]));
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, (struct sockaddr *)&board, sizeof board) != 0)
        return 1;
    const unsigned char command[2] = {0x10, 0x03};
    if (write(s, command, sizeof command) != sizeof command)
        return 1;
    int queued = 1;
    while (ioctl(s, SIOCOUTQ, &queued) == 0 && queued > 0)
        usleep(50);
    return close(s) == 0 ? 0 : 1;
}
