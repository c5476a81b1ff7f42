/*
 * A board for the tests that runs the TCP stack that small Ethernet boards
 * run: lwIP, here Debian's build of it, on a TAP device that the test made
 * inside its own network namespace (see LwipBoard.h). It listens on one
 * port and serves one connection at a time, as many firmwares do: a second
 * connection is accepted and reset at once.
 *
 * It reports on standard output, one line an event, flushed at once; times
 * are CLOCK_MONOTONIC nanoseconds, the clock of std::chrono::steady_clock:
 *
 *   listening PORT
 *   accepted CONNECTION
 *   turned-away CONNECTION                 a second one, reset
 *   segment CONNECTION TIME COMMANDS HEX   bytes delivered by one segment;
 *                                          COMMANDS counts the connection's
 *                                          whole commands so far
 *   ended CONNECTION CAUSE                 closed-by-host, reset, ...
 *   empty-segment TIME                     a segment to the port without
 *                                          data, SYN, FIN or RST: an ACK
 *                                          or a keepalive probe
 *   closing CONNECTION | frozen | rebooted
 *
 * It ends when its standard input ends, so that it never outlives its test.
 *
 * usage: lwip_board --tap NAME --port PORT
 *            [--never-reads | --freezes-after N | --reboots-after N
 *             | --closes-after N]
 *
 * Debian's library is built with NO_SYS 0 and core locking: every raw-API
 * call here runs on lwIP's tcpip thread, in its callbacks and timeouts.
 */
#include <lwip/etharp.h>
#include <lwip/init.h>
#include <lwip/netif.h>
#include <lwip/priv/tcp_priv.h>
#include <lwip/tcp.h>
#include <lwip/tcpip.h>
#include <lwip/timeouts.h>
#include <netif/tapif.h>

#include <semaphore.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Addresses inside the test's own namespace: the board and the host side. */
#define BOARD_ADDRESS "10.77.0.2"
#define HOST_ADDRESS "10.77.0.1"
#define NETMASK "255.255.255.0"
/* Debian's library overflows its pool buffers on larger frames. */
#define BOARD_MTU 576
#define COMMAND_SIZE 2

enum behaviour {
    READS, /* takes every command as it comes */
    NEVER_READS, /* takes nothing: its receive window closes */
    FREEZES_AFTER, /* after N commands: no ACK, no reset, nothing ever again */
    REBOOTS_AFTER, /* after N commands: a fresh stack, which knows no connection */
    CLOSES_AFTER, /* after N commands: closes the connection */
};

struct options {
    const char *tap;
    u16_t port;
    enum behaviour behaviour;
    int commands; /* the N of the behaviours that take one */
};

static struct options options;
static struct netif board_netif;
static struct tcp_pcb *client; /* the one connection served, or NULL */
static int connections; /* accepted so far, the one turned away included */
static int client_connection; /* the number of the one served */
static long client_bytes; /* bytes it delivered so far */
static sem_t stack_ready;

static long long now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void report_segment(const struct pbuf *p)
{
    printf("segment %d %lld %ld ", client_connection, now_ns(), client_bytes / COMMAND_SIZE);
    for (const struct pbuf *q = p; q != NULL; q = q->next)
        for (u16_t i = 0; i < q->len; ++i)
            printf("%02x", ((const u8_t *)q->payload)[i]);
    printf("\n");
}

/* Frames as the TAP hands them over, before the stack sees them: an
 * Ethernet header, IPv4, TCP. */
static void report_if_empty_segment(const struct pbuf *frame)
{
    enum { ethernet = 14, ipv4_type = 0x0800, tcp_protocol = 6 };
    enum { fin = 0x01, syn = 0x02, rst = 0x04, psh = 0x08 };
    u8_t headers[ethernet + 60 + 60];
    const u16_t length = pbuf_copy_partial(frame, headers, sizeof headers, 0);
    if (length < ethernet + 20 || ((headers[12] << 8) | headers[13]) != ipv4_type)
        return;
    const u8_t *ip = headers + ethernet;
    const int ip_header = (ip[0] & 0x0f) * 4;
    const int ip_length = (ip[2] << 8) | ip[3];
    if (ip[9] != tcp_protocol || length < ethernet + ip_header + 20)
        return;
    const u8_t *tcp = ip + ip_header;
    const int tcp_header = (tcp[12] >> 4) * 4;
    const int destination_port = (tcp[2] << 8) | tcp[3];
    const int data = ip_length - ip_header - tcp_header;
    const bool plain = (tcp[13] & (fin | syn | rst | psh)) == 0;
    if (destination_port == options.port && data == 0 && plain)
        printf("empty-segment %lld\n", now_ns());
}

/* Runs on the TAP's thread; the stack takes the frame on its own thread. */
static err_t watch_input(struct pbuf *frame, struct netif *netif)
{
    report_if_empty_segment(frame);
    return tcpip_input(frame, netif);
}

static void forget_client(void)
{
    if (client == NULL)
        return;
    tcp_arg(client, NULL);
    tcp_recv(client, NULL);
    tcp_err(client, NULL);
    client = NULL;
}

/* The power is gone: the stack stops where it stands, holding its lock, so
 * that nothing is acknowledged, reset or answered again. The process still
 * ends with its standard input. */
static void freeze(void *unused)
{
    (void)unused;
    printf("frozen\n");
    fflush(stdout);
    for (;;)
        pause();
}

/* A board that restarts comes back with a stack that knows no connection:
 * the old one is dropped without a word, and the host's next segment on it
 * is answered with a reset by the listener. */
static void reboot(void *unused)
{
    (void)unused;
    if (client != NULL) {
        struct tcp_pcb *old = client;
        forget_client();
        tcp_abandon(old, 0);
    }
    printf("rebooted\n");
}

/* The fault comes once lwIP has finished with the segment, which then
 * acknowledges it at once instead of with its delayed-ACK timer: the
 * commands before the fault are known to be taken. */
static void fault_after_acknowledging(struct tcp_pcb *pcb, sys_timeout_handler fault)
{
    tcp_ack_now(pcb);
    sys_timeout(0, fault, NULL);
}

/* Returns ERR_ABRT when the connection was aborted meanwhile. */
static err_t act_on_count(struct tcp_pcb *pcb, long commands_before)
{
    const long commands = client_bytes / COMMAND_SIZE;
    if (commands_before >= options.commands || commands < options.commands)
        return ERR_OK;
    switch (options.behaviour) {
    case FREEZES_AFTER:
        fault_after_acknowledging(pcb, freeze);
        break;
    case REBOOTS_AFTER:
        fault_after_acknowledging(pcb, reboot);
        break;
    case CLOSES_AFTER:
        printf("closing %d\n", client_connection);
        forget_client();
        if (tcp_close(pcb) != ERR_OK) {
            tcp_abort(pcb);
            return ERR_ABRT;
        }
        break;
    default:
        break;
    }
    return ERR_OK;
}

static err_t on_receive(void *arg, struct tcp_pcb *pcb, struct pbuf *p, err_t err)
{
    (void)arg;
    if (p == NULL) {
        printf("ended %d closed-by-host\n", client_connection);
        forget_client();
        if (tcp_close(pcb) != ERR_OK) {
            tcp_abort(pcb);
            return ERR_ABRT;
        }
        return ERR_OK;
    }
    if (err != ERR_OK) {
        pbuf_free(p);
        return err;
    }
    const long commands_before = client_bytes / COMMAND_SIZE;
    client_bytes += p->tot_len;
    report_segment(p);
    /* A board that never reads leaves the bytes counted against its
     * window, which so closes. */
    if (options.behaviour != NEVER_READS)
        tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return act_on_count(pcb, commands_before);
}

static void on_error(void *arg, err_t err)
{
    (void)arg;
    /* lwIP has freed the connection already. */
    printf("ended %d %s\n", client_connection, err == ERR_RST ? "reset" : lwip_strerr(err));
    client = NULL;
}

static err_t on_accept(void *arg, struct tcp_pcb *pcb, err_t err)
{
    (void)arg;
    if (err != ERR_OK || pcb == NULL)
        return ERR_VAL;
    ++connections;
    if (client != NULL) {
        printf("turned-away %d\n", connections);
        tcp_abort(pcb);
        return ERR_ABRT;
    }
    client = pcb;
    client_connection = connections;
    client_bytes = 0;
    tcp_arg(pcb, NULL);
    tcp_recv(pcb, on_receive);
    tcp_err(pcb, on_error);
    printf("accepted %d\n", connections);
    if (options.behaviour == FREEZES_AFTER && options.commands == 0)
        sys_timeout(0, freeze, NULL);
    return ERR_OK;
}

static void listen_on_port(void)
{
    struct tcp_pcb *pcb = tcp_new_ip_type(IPADDR_TYPE_V4);
    if (pcb == NULL || tcp_bind(pcb, IP4_ADDR_ANY, options.port) != ERR_OK) {
        fprintf(stderr, "lwip_board: cannot bind port %u\n", options.port);
        exit(1);
    }
    struct tcp_pcb *listener = tcp_listen(pcb);
    if (listener == NULL) {
        fprintf(stderr, "lwip_board: cannot listen\n");
        exit(1);
    }
    tcp_accept(listener, on_accept);
    printf("listening %u\n", options.port);
}

/* Runs on the tcpip thread once the stack is up. */
static void start_board(void *unused)
{
    (void)unused;
    ip4_addr_t address, netmask, gateway;
    ip4addr_aton(BOARD_ADDRESS, &address);
    ip4addr_aton(NETMASK, &netmask);
    ip4addr_aton(HOST_ADDRESS, &gateway);
    if (netif_add(&board_netif, &address, &netmask, &gateway, NULL, tapif_init, watch_input)
        == NULL) {
        fprintf(stderr, "lwip_board: cannot attach to the TAP device\n");
        exit(1);
    }
    board_netif.mtu = BOARD_MTU;
    netif_set_default(&board_netif);
    netif_set_up(&board_netif);
    listen_on_port();
    sem_post(&stack_ready);
}

static int whole_number(const char *text, int lowest, int highest)
{
    char *end = NULL;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < lowest || value > highest) {
        fprintf(stderr, "lwip_board: not a number from %d to %d: %s\n", lowest, highest, text);
        exit(2);
    }
    return (int)value;
}

static void parse_options(int argc, char **argv)
{
    options.behaviour = READS;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(option, "--never-reads") == 0) {
            options.behaviour = NEVER_READS;
            continue;
        }
        if (value == NULL) {
            fprintf(stderr, "lwip_board: %s needs a value\n", option);
            exit(2);
        }
        ++i;
        if (strcmp(option, "--tap") == 0) {
            options.tap = value;
        } else if (strcmp(option, "--port") == 0) {
            options.port = (u16_t)whole_number(value, 1, 65535);
        } else if (strcmp(option, "--freezes-after") == 0) {
            options.behaviour = FREEZES_AFTER;
            options.commands = whole_number(value, 0, 1000000);
        } else if (strcmp(option, "--reboots-after") == 0) {
            options.behaviour = REBOOTS_AFTER;
            options.commands = whole_number(value, 1, 1000000);
        } else if (strcmp(option, "--closes-after") == 0) {
            options.behaviour = CLOSES_AFTER;
            options.commands = whole_number(value, 1, 1000000);
        } else {
            fprintf(stderr, "lwip_board: unknown option %s\n", option);
            exit(2);
        }
    }
    if (options.tap == NULL || options.port == 0) {
        fprintf(stderr, "usage: lwip_board --tap NAME --port PORT [behaviour]\n");
        exit(2);
    }
}

int main(int argc, char **argv)
{
    parse_options(argc, argv);
    setvbuf(stdout, NULL, _IOLBF, 0);
    /* The TAP device exists and holds the host side's address already:
     * tapif then only attaches to it, and runs no ifconfig. */
    setenv("PRECONFIGURED_TAPIF", options.tap, 1);
    sem_init(&stack_ready, 0, 0);
    tcpip_init(start_board, NULL);
    sem_wait(&stack_ready);

    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        /* Nothing is read from the test but the end of its input. */
    }
    fflush(stdout);
    _exit(0);
}
