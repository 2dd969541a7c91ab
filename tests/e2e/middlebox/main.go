// A scripted server for the end-to-end tests, run inside the device
// sandbox's resolver namespace in place of its DoH and DoT servers: it plays
// on 1.1.1.1:443 and 1.1.1.1:853 what a middlebox or a broken server does.
//
//	middlebox BEHAVIOUR LOG CERT KEY
//
// Behaviours (443 is HTTPS with CERT and KEY unless said otherwise; a request
// for /target is answered 200 OK with a JSON body, every other one as the
// behaviour says; 853 is left closed unless said otherwise):
//
//	redirect-cut      302 to /target, Content-Length 100, 10 bytes, then the connection ends
//	redirect-reset    302 to /target, Content-Length 100, then a reset
//	redirect-endless  302 to /target whose body streams and never ends
//	redirect-stall    302 to /target, Content-Length 100, 10 bytes, then nothing
//	redirect-h2-rst   HTTP/2 offered: 302 to /target, then the stream is reset
//	                  (RST_STREAM over HTTP/2, a reset over HTTP/1.1)
//	plain-http        443 and 853: the client hello answered with a plain HTTP 302
//	silent            443 and 853: the client hello never answered
//	eof               443 and 853: the client hello read, then the connection ends
//	trickle           443 and 853: the answer to the client hello begun after 0.9 s, then
//	                  one byte a second
//	long-header       HTTP/2 offered: 200 OK with a header line of 150 KiB
//
// Writes "listening" once both ports are set up, then one line for each
// connection and request. Ends after 60 s.
package main

import (
	"bufio"
	"crypto/tls"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"strings"
	"sync"
	"time"
)

const (
	httpsAddress = "1.1.1.1:443"
	dotAddress   = "1.1.1.1:853"
	lifetime     = 60 * time.Second
)

var (
	logMu   sync.Mutex
	logFile *os.File
)

func logf(format string, args ...interface{}) {
	logMu.Lock()
	defer logMu.Unlock()
	fmt.Fprintf(logFile, format+"\n", args...)
}

const targetBody = `{"Status":0,"Answer":[{"name":"example.com.","type":1,"TTL":300,"data":"93.184.216.34"}]}`

// An HTTP/1.1 server over TLS that reads each request head and answers
// /target itself, anything else with answer.
func http1(conn net.Conn, cert tls.Certificate, answer func(c net.Conn, w *bufio.Writer)) {
	c := tls.Server(conn, &tls.Config{Certificates: []tls.Certificate{cert}, NextProtos: []string{"http/1.1"}})
	defer c.Close()
	r := bufio.NewReader(c)
	for {
		req, err := http.ReadRequest(r)
		if err != nil {
			return
		}
		logf("request %s", req.URL.RequestURI())
		w := bufio.NewWriter(c)
		if req.URL.Path == "/target" {
			fmt.Fprintf(w, "HTTP/1.1 200 OK\r\nContent-Type: application/dns-json\r\nContent-Length: %d\r\n\r\n%s",
				len(targetBody), targetBody)
			w.Flush()
			continue
		}
		answer(c, w)
		return
	}
}

func redirectHead(w *bufio.Writer, length string) {
	fmt.Fprintf(w, "HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Type: text/html\r\n%s\r\n", length)
	w.Flush()
}

// Keeps the connection open, reading and dropping what comes, until the
// client goes away or the server's time is up.
func hold(c net.Conn) {
	c.SetReadDeadline(time.Now().Add(lifetime))
	io.Copy(io.Discard, c)
}

// What the raw behaviours do with a connection once the client hello is in.
func afterHello(behaviour string, c net.Conn) {
	buf := make([]byte, 4096)
	c.SetReadDeadline(time.Now().Add(5 * time.Second))
	if _, err := c.Read(buf); err != nil {
		return
	}
	switch behaviour {
	case "plain-http":
		io.WriteString(c, "HTTP/1.1 302 Found\r\nLocation: http://portal.test/login\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
	case "silent":
		hold(c)
	case "eof":
	case "trickle":
		// A record header announcing a long server hello, then its bytes one
		// a second, each just before a whole second of the handshake.
		hello := append([]byte{0x16, 0x03, 0x03, 0x40, 0x00, 0x02, 0x00, 0x3f, 0xfc}, make([]byte, 60)...)
		time.Sleep(900 * time.Millisecond)
		for _, b := range hello {
			if _, err := c.Write([]byte{b}); err != nil {
				return
			}
			time.Sleep(time.Second)
		}
	}
}

// An HTTP/2-capable server whose handler answers /target and otherwise does handle.
func http2Server(l net.Listener, cert tls.Certificate, handle http.HandlerFunc) {
	srv := &http.Server{
		Handler: http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
			logf("request %s %s", r.Proto, r.URL.RequestURI())
			if r.URL.Path == "/target" {
				w.Header().Set("Content-Type", "application/dns-json")
				io.WriteString(w, targetBody)
				return
			}
			handle(w, r)
		}),
		TLSConfig: &tls.Config{Certificates: []tls.Certificate{cert}, NextProtos: []string{"h2", "http/1.1"}},
		ErrorLog:  nil,
	}
	srv.ServeTLS(l, "", "")
}

func main() {
	if len(os.Args) != 5 {
		fmt.Fprintln(os.Stderr, "usage: middlebox BEHAVIOUR LOG CERT KEY")
		os.Exit(2)
	}
	behaviour := os.Args[1]
	var err error
	if logFile, err = os.OpenFile(os.Args[2], os.O_CREATE|os.O_WRONLY|os.O_APPEND, 0o644); err != nil {
		os.Exit(1)
	}
	cert, err := tls.LoadX509KeyPair(os.Args[3], os.Args[4])
	if err != nil {
		logf("certificate: %v", err)
		os.Exit(1)
	}
	raw := map[string]bool{"plain-http": true, "silent": true, "eof": true, "trickle": true}

	https, err := net.Listen("tcp", httpsAddress)
	if err != nil {
		logf("listen: %v", err)
		os.Exit(1)
	}
	if raw[behaviour] {
		dot, err := net.Listen("tcp", dotAddress)
		if err != nil {
			logf("listen: %v", err)
			os.Exit(1)
		}
		go serveRaw(dot, behaviour, "853")
	}
	go func() { time.Sleep(lifetime); os.Exit(0) }()
	logf("listening")

	switch behaviour {
	case "redirect-h2-rst":
		http2Server(https, cert, func(w http.ResponseWriter, r *http.Request) {
			w.Header().Set("Location", "/target")
			w.Header().Set("Content-Length", "100")
			w.WriteHeader(http.StatusFound)
			io.WriteString(w, "0123456789")
			w.(http.Flusher).Flush()
			time.Sleep(100 * time.Millisecond)
			panic(http.ErrAbortHandler) // RST_STREAM over HTTP/2
		})
	case "long-header":
		http2Server(https, cert, func(w http.ResponseWriter, r *http.Request) {
			w.Header().Set("X-Padding", strings.Repeat("x", 150<<10))
			w.Header().Set("Content-Type", "application/dns-json")
			io.WriteString(w, targetBody)
		})
	default:
		if raw[behaviour] {
			serveRaw(https, behaviour, "443")
			return
		}
		for {
			conn, err := https.Accept()
			if err != nil {
				return
			}
			logf("connection 443")
			go http1(conn, cert, func(c net.Conn, w *bufio.Writer) {
				switch behaviour {
				case "redirect-cut":
					redirectHead(w, "Content-Length: 100\r\n")
					io.WriteString(w, "0123456789")
					w.Flush()
				case "redirect-reset":
					redirectHead(w, "Content-Length: 100\r\n")
					time.Sleep(100 * time.Millisecond)
					if tcp, ok := conn.(*net.TCPConn); ok {
						tcp.SetLinger(0)
					}
					conn.Close()
				case "redirect-endless":
					redirectHead(w, "Connection: close\r\n")
					chunk := strings.Repeat("x", 512)
					deadline := time.Now().Add(lifetime)
					for time.Now().Before(deadline) {
						if _, err := io.WriteString(c, chunk); err != nil {
							return
						}
						time.Sleep(10 * time.Millisecond)
					}
				case "redirect-stall":
					redirectHead(w, "Content-Length: 100\r\n")
					io.WriteString(w, "0123456789")
					w.Flush()
					hold(c)
				default:
					logf("unknown behaviour %s", behaviour)
				}
			})
		}
	}
}

func serveRaw(l net.Listener, behaviour, port string) {
	for {
		conn, err := l.Accept()
		if err != nil {
			return
		}
		logf("connection %s", port)
		go func() {
			defer conn.Close()
			afterHello(behaviour, conn)
		}()
	}
}
