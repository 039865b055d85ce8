// Runs the S3-compatible server for the tests on 127.0.0.1 (keys "S3RVER"/"S3RVER"), its objects
// in the folder given, with the buckets named after it. Prints "127.0.0.1:<port>" as its first
// line once it listens; stops on SIGTERM. Run it with node's --openssl-legacy-provider: s3rver
// makes its listing continuation tokens with DES.
//
// s3rver 3.7 takes any Signature Version 4 of a known key id without checking it, and knows
// neither AbortMultipartUpload nor ListMultipartUploads; this file adds the three in front of it,
// path-style addressing only, so the tests see a server that refuses a wrong signature and
// shows whether an upload was left behind.
// Usage: node --openssl-legacy-provider serve.js FOLDER BUCKET...
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const S3rver = require('s3rver');

const SECRETS = { S3RVER: 'S3RVER' };

const hmac = (key, data) => crypto.createHmac('sha256', key).update(data, 'utf8').digest();
const sha256 = (data) => crypto.createHash('sha256').update(data, 'utf8').digest('hex');

function xmlError(ctx, status, code, message) {
  ctx.status = status;
  ctx.type = 'application/xml';
  ctx.body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code>` +
    `<Message>${message}</Message></Error>`;
}

// The query's parameters sorted by name, then value, each with its "=".
function canonicalQuery(query) {
  return query.split('&').filter(Boolean)
    .map((p) => (p.includes('=') ? p.split(/=(.*)/s).slice(0, 2) : [p, '']))
    .sort((a, b) => (a[0] === b[0] ? (a[1] < b[1] ? -1 : a[1] > b[1]) : a[0] < b[0] ? -1 : 1))
    .map(([name, value]) => `${name}=${value}`).join('&');
}

// Empty when the request carries a valid Signature Version 4 in its Authorization header;
// otherwise the error code the storage answers with.
function checkSignature(req) {
  const match = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/
    .exec(req.headers.authorization || '');
  if (!match) return 'AccessDenied';
  const [, keyId, date, region, service, signedHeaders, signature] = match;
  if (!(keyId in SECRETS)) return 'InvalidAccessKeyId';
  const [rawPath, rawQuery = ''] = req.url.split(/\?(.*)/s);
  const headers = signedHeaders.split(';')
    .map((name) => `${name}:${String(req.headers[name] ?? '').trim().replace(/\s+/g, ' ')}\n`)
    .join('');
  const canonical = [req.method, rawPath, canonicalQuery(rawQuery), headers, signedHeaders,
    req.headers['x-amz-content-sha256'] || 'UNSIGNED-PAYLOAD'].join('\n');
  const scope = `${date}/${region}/${service}/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', req.headers['x-amz-date'], scope, sha256(canonical)].join('\n');
  let key = hmac(`AWS4${SECRETS[keyId]}`, date);
  for (const part of [region, service, 'aws4_request']) key = hmac(key, part);
  return hmac(key, toSign).toString('hex') === signature ? '' : 'SignatureDoesNotMatch';
}

const [directory, ...buckets] = process.argv.slice(2);
const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory,
  configureBuckets: buckets.map((name) => ({ name })),
});

server.middleware.unshift(async (ctx, next) => {
  const refused = checkSignature(ctx.req);
  if (refused) return xmlError(ctx, 403, refused, 'The request signature was refused.');
  const [bucket, ...key] = ctx.path.split('/').slice(1);
  const uploads = server.store.getResourcePath(bucket, undefined, 'uploads');
  if (ctx.method === 'DELETE' && 'uploadId' in ctx.query && key.length) {
    const upload = path.join(uploads, path.basename(String(ctx.query.uploadId)));
    if (!fs.existsSync(upload)) return xmlError(ctx, 404, 'NoSuchUpload', 'No such upload.');
    fs.rmSync(upload, { recursive: true, force: true });
    ctx.status = 204;
    return undefined;
  }
  if (ctx.method === 'GET' && 'uploads' in ctx.query && !key.length) {
    const entries = fs.existsSync(uploads) ? fs.readdirSync(uploads) : [];
    ctx.type = 'application/xml';
    ctx.body = '<?xml version="1.0" encoding="UTF-8"?>\n<ListMultipartUploadsResult>' +
      entries.map((id) => `<Upload><Key>${fs.readFileSync(path.join(uploads, id, 'key'))}` +
        `</Key><UploadId>${id}</UploadId></Upload>`).join('') + '</ListMultipartUploadsResult>';
    return undefined;
  }
  return next();
});

server.run().then(
  ({ address, port }) => process.stdout.write(`${address}:${port}\n`),
  (error) => {
    process.stderr.write(`s3rver could not start: ${error.message}\n`);
    process.exit(1);
  },
);
process.on('SIGTERM', () => server.close().then(() => process.exit(0)));
