// The core's DoH and DoT clients as its Go standard library has them, for
// the end-to-end tests to compare the report's lines with: run on the
// device, against the same server, each prints one line, the response's
// status text or the failure.
//
//	goclient doh URL BUNDLE   GET URL with "Accept: application/dns-json" and an
//	                          overall limit of 12 s; BUNDLE "-": the default
//	                          transport (system roots, proxies from the
//	                          environment, HTTP/2, 10 s TLS handshake limit);
//	                          else a transport that trusts only BUNDLE's
//	                          certificates (no proxy, HTTP/1.1 only)
//	goclient dot ADDRESS NAME BUNDLE
//	                          a TLS handshake with ADDRESS within 10 s, NAME
//	                          as server name; BUNDLE "-": the system roots,
//	                          "none": nothing verified
//
// A failure's text is the one the client's error gives, without the
// request's own prefix (`Get "URL": `).
package main

import (
	"crypto/tls"
	"crypto/x509"
	"errors"
	"fmt"
	"io"
	"net"
	"net/http"
	"net/url"
	"os"
	"time"
)

func pool(path string) *x509.CertPool {
	pem, err := os.ReadFile(path)
	if err != nil {
		fmt.Printf("HATA %v\n", err)
		os.Exit(0)
	}
	p := x509.NewCertPool()
	p.AppendCertsFromPEM(pem)
	return p
}

func doh(target, bundle string) {
	client := &http.Client{Timeout: 12 * time.Second}
	if bundle != "-" {
		client.Transport = &http.Transport{TLSClientConfig: &tls.Config{RootCAs: pool(bundle)}}
	}
	req, err := http.NewRequest("GET", target, nil)
	if err != nil {
		fmt.Printf("HATA %v\n", err)
		return
	}
	req.Header.Set("accept", "application/dns-json")
	resp, err := client.Do(req)
	if err != nil {
		var ue *url.Error
		if errors.As(err, &ue) {
			err = ue.Err
		}
		fmt.Printf("HATA %v\n", err)
		return
	}
	io.Copy(io.Discard, resp.Body)
	resp.Body.Close()
	fmt.Println(resp.Status)
}

func dot(address, name, bundle string) {
	config := &tls.Config{ServerName: name}
	switch bundle {
	case "none":
		config.InsecureSkipVerify = true
	case "-":
	default:
		config.RootCAs = pool(bundle)
	}
	conn, err := tls.DialWithDialer(&net.Dialer{Timeout: 10 * time.Second}, "tcp", address, config)
	if err != nil {
		fmt.Printf("HATA %v\n", err)
		return
	}
	conn.Close()
	fmt.Printf("el sıkışma tamam (%s)\n", tls.CipherSuiteName(conn.ConnectionState().CipherSuite))
}

func main() {
	switch {
	case len(os.Args) == 4 && os.Args[1] == "doh":
		doh(os.Args[2], os.Args[3])
	case len(os.Args) == 5 && os.Args[1] == "dot":
		dot(os.Args[2], os.Args[3], os.Args[4])
	default:
		fmt.Fprintln(os.Stderr, "usage: goclient doh URL BUNDLE | goclient dot ADDRESS NAME BUNDLE")
		os.Exit(2)
	}
}
