// The SQL Server stand-in driven by a client written against the real server (tedious): a table
// of cases, each one what the service (or a client the service might meet) relies on. Starts the
// stand-in itself, prints the table, and exits non-zero when a case fails that is not listed as a
// known difference.
//
//   node testing/conformance/conformance.mjs <sqlserver-standin binary> [--table FILE]
//
// Every wait is bounded: the stand-in's start (15 s), each connect (5 s), each case (30 s), the
// stand-in's stop (10 s, then SIGKILL).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const SKIPPED = 77;  // what ctest counts as skipped
let tedious;
try {
  tedious = require('tedious');
} catch {
  console.error('tedious is not installed: run "npm ci" in testing/conformance');
  process.exit(SKIPPED);
}
const tediousVersion = require('tedious/package.json').version;
const { Connection, Request } = tedious;

const CASE_LIMIT_MS = 30000;

// The databases and procedures the cases need, in the stand-in's configuration syntax.
const STANDIN_CONFIG = `
[faults]
hold_statement = waitfor_lock
damage_restored = *_ArdenkeepCheck

[database StockHollow]
tables = T0101
sql = create table Marker (n int null)
sql = create table Big (n int not null, pad varchar(200) null)
sql = create table Hangul (v varchar(20) null, n nvarchar(20) null)

[database BRAXONVILLE01]
tables = T0500, T0501, SETUP
keypart_procedures = row 1

[procedure BRAXONVILLE01 SH_T0120BKeyRebuild]
answer = count 3; print 키 재구성 시작; row 1; row 0

[procedure BRAXONVILLE01 SH_T0123KeyRebuild]
answer = row 1; error 50000 Key rebuild of T0123 failed
`;

// A stand-in whose rows come slowly (5 ms each), so that a cancel surely arrives while they
// stream: 200 rows take a second, the cancel comes after the tenth.
const SLOW_ROWS_CONFIG = `
[faults]
row_delay_ms = 5

[database StockHollow]
tables = T0101
sql = create table Marker (n int null)
sql = create table Big (n int not null, pad varchar(200) null)
`;

function parseArguments(argv) {
  const args = { binary: null, table: null };
  for (let k = 0; k < argv.length; ++k) {
    if (argv[k] === '--table') args.table = argv[++k];
    else args.binary = argv[k];
  }
  if (!args.binary) {
    console.error('usage: conformance.mjs <sqlserver-standin binary> [--table FILE]');
    process.exit(2);
  }
  return args;
}

function withLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

class Standin {
  static async start(binary, config = STANDIN_CONFIG) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ardenkeep-conformance-'));
    fs.mkdirSync(path.join(folder, 'data'));
    fs.writeFileSync(path.join(folder, 'standin.ini'), config);
    const child = spawn(binary, ['--port', '0', '--data', path.join(folder, 'data'), '--config',
      path.join(folder, 'standin.ini'), '--trace', path.join(folder, 'trace.log')],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    // Until it listens, what it says explains a failed start; after that it goes to our stderr
    // (a sanitizer's report, say).
    let complaint = '';
    let listening = false;
    child.stderr.on('data', (chunk) => {
      if (listening) process.stderr.write(chunk);
      else complaint += chunk.toString();
    });
    const started = withLimit(new Promise((resolve, reject) => {
      let seen = '';
      child.stdout.on('data', (chunk) => {
        seen += chunk.toString();
        const m = /listening on 127\.0\.0\.1:(\d+)/.exec(seen);
        if (m) resolve(Number(m[1]));
      });
      child.once('exit', (code) => reject(new Error(`the stand-in exited with ${code}: ${complaint.trim()}`)));
      child.once('error', reject);
    }), 15000, 'stand-in start');
    let port;
    try {
      port = await started;
      listening = true;
    } catch (err) {
      child.kill('SIGKILL');
      fs.rmSync(folder, { recursive: true, force: true });
      throw err;
    }
    return new Standin(child, folder, port, binary);
  }

  constructor(child, folder, port, binary) {
    this.binary = binary;
    this.child = child;
    this.folder = folder;
    this.port = port;
  }

  traceLines() {
    // One line per batch, an empty batch an empty line.
    const lines = fs.readFileSync(path.join(this.folder, 'trace.log'), 'utf8').split('\n');
    lines.pop();
    return lines;
  }

  async stop() {
    if (this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      try {
        await withLimit(exited, 10000, 'stand-in stop');
      } catch {
        this.child.kill('SIGKILL');
      }
    }
    if (!process.env.ARDENKEEP_KEEP_STANDIN) fs.rmSync(this.folder, { recursive: true, force: true });
    else console.error(`stand-in folder kept: ${this.folder}`);
  }
}

function connect(port, { database = 'StockHollow', password = 'standin', options = {} } = {}) {
  const connection = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: 'sa', password } },
    options: {
      port, database, encrypt: false, trustServerCertificate: true,
      connectTimeout: 5000, requestTimeout: 15000, cancelTimeout: 5000, ...options,
    },
  });
  const events = { databases: [], infos: [], errors: [], resets: 0 };
  connection.on('databaseChange', (name) => events.databases.push(name));
  connection.on('infoMessage', (m) => events.infos.push(m));
  connection.on('errorMessage', (m) => events.errors.push(m));
  connection.on('resetConnection', () => { events.resets += 1; });
  connection.on('error', () => {});
  return new Promise((resolve, reject) => {
    connection.connect((err) => {
      if (err) reject(err);
      else resolve({ connection, events });
    });
  });
}

// Runs one batch; the results as tedious reports them (result sets, row counts from DONE tokens,
// messages, return status) and the error it ends with.
function run(connection, sql, { onRow, request: configure } = {}) {
  return new Promise((resolve) => {
    const out = { resultSets: [], doneCounts: [], infos: [], errors: [], returnStatus: undefined, error: null };
    const infos = (m) => out.infos.push(m);
    const errors = (m) => out.errors.push(m);
    connection.on('infoMessage', infos);
    connection.on('errorMessage', errors);
    const request = new Request(sql, (err) => {
      connection.removeListener('infoMessage', infos);
      connection.removeListener('errorMessage', errors);
      out.error = err || null;
      resolve(out);
    });
    request.on('columnMetadata', (columns) => out.resultSets.push({
      columns: columns.map((c) => c.colName),
      codepages: columns.map((c) => c.collation && c.collation.codepage),
      rows: [],
    }));
    request.on('row', (columns) => {
      out.resultSets[out.resultSets.length - 1].rows.push(columns.map((c) => c.value));
      if (onRow) onRow(request);
    });
    const counted = (rowCount) => { if (rowCount !== undefined) out.doneCounts.push(rowCount); };
    request.on('done', counted);
    request.on('doneInProc', counted);
    request.on('doneProc', (rowCount, more, returnStatus) => {
      counted(rowCount);
      out.returnStatus = returnStatus;
    });
    if (configure) configure(request);
    connection.execSqlBatch(request);
  });
}

function check(condition, detail) {
  if (!condition) throw new Error(detail);
}

function scalar(result) {
  check(!result.error, `error: ${result.error && result.error.message}`);
  check(result.resultSets.length > 0 && result.resultSets[0].rows.length > 0, 'no row');
  return result.resultSets[0].rows[0][0];
}

const BACKUP_FOLDER = () => path.join(os.tmpdir(), `ardenkeep-conformance-backup-${process.pid}`);

// Each case: a name, what it proves, and a body that throws on a difference. `known` names the
// open item of the stand-in that the case is expected to fail on.
const CASES = [
  {
    name: 'Login with a database, then USE',
    body: async (s) => {
      const { connection, events } = await connect(s.port, { database: 'BRAXONVILLE01' });
      try {
        check(events.databases.includes('BRAXONVILLE01'), `login database change: ${events.databases}`);
        check(scalar(await run(connection, 'select DB_NAME()')) === 'BRAXONVILLE01', 'DB_NAME() after login');
        const use = await run(connection, 'use [StockHollow]');
        check(!use.error && events.databases.at(-1) === 'StockHollow', `USE: ${events.databases}`);
        check(scalar(await run(connection, 'select DB_NAME()')) === 'StockHollow', 'DB_NAME() after USE');
        const unknown = await run(connection, 'use Nowhere');
        check(unknown.error && unknown.error.number === 911, `USE of an unknown database: ${unknown.error && unknown.error.number}`);
        return 'ENVCHANGE at login and on USE; 911 for an unknown database';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Wrong password',
    body: async (s) => {
      try {
        const { connection } = await connect(s.port, { password: 'wrong' });
        connection.close();
      } catch (err) {
        check(/Login failed for user 'sa'/.test(err.message), err.message);
        return '18456 "Login failed for user \'sa\'."';
      }
      throw new Error('the login was accepted');
    },
  },
  {
    // tedious sends them in one batch right after the login and reports a refusal only as an
    // error message: the connection opens either way.
    name: 'Session options tedious sends after its login',
    body: async (s) => {
      const traced = s.traceLines().length;
      const { connection, events } = await connect(s.port);
      connection.close();
      check(events.errors.length === 0, events.errors.map((e) => `${e.number} ${e.message}`).join('; '));
      const options = s.traceLines().slice(traced).find((l) => l.startsWith('set '));
      return `accepted: ${options}`;
    },
  },
  {
    name: "The service's start and bookkeeping statements",
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        const version = scalar(await run(connection, 'Select @@VERSION'));
        check(/^Microsoft SQL Server 2019/.test(version), `@@VERSION: ${version}`);
        const major = scalar(await run(connection, "select CAST(PARSENAME(CAST(SERVERPROPERTY('ProductVersion') AS VARCHAR(20)), 4) AS INT) "));
        check(major === 15, `major version ${major}`);
        check(scalar(await run(connection, "select CAST(SERVERPROPERTY('EngineEdition') AS INT) ")) === 3, 'EngineEdition');
        check(scalar(await run(connection, "select count(*) from master.dbo.sysdatabases where name = 'Pixelhold' ")) === 0, 'Pixelhold present');
        check(scalar(await run(connection, "select C001 from StockHollow.dbo.T0101 where (C000 = '**' or C000 = '*') ")) === 'TESTCUST', 'customer code');
        check(scalar(await run(connection, "select Count(*) from sysobjects where id = object_id('T0245' ) and type = 'U'")) === 0, 'T0245 before creation');
        for (const sql of [
          'create table [StockHollow].dbo.T0245 (C001 bigint identity(1,1) not null,C002 DateTime not null,C003 varchar(50) null,C004 varchar(50) null,C005 varchar(15) null)',
          'create index T0245_02 on [StockHollow].dbo.T0245 (C005,C002,C003)',
          "insert into [StockHollow].dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'StockHollow' ,'Full Backup 완료' ,'Ardenkeep' )",
        ]) {
          const r = await run(connection, sql);
          check(!r.error, `${sql}: ${r.error && r.error.message}`);
        }
        const inserted = await run(connection, "insert into [StockHollow].dbo.T0245 (C002,C003,C004,C005) values ( getDate() ,'' ,'Ardenkeep Start' ,'Ardenkeep' )");
        check(inserted.doneCounts.includes(1), `insert row count: ${inserted.doneCounts}`);
        check(scalar(await run(connection, "select C004 from [StockHollow].dbo.T0245 where C001 = 1")) === 'Full Backup 완료', 'T0245 text');
        const purge = await run(connection, 'delete from [StockHollow].dbo.T0245 where C002 < getDate() - 30');
        check(!purge.error && purge.doneCounts.includes(0), `purge: ${purge.doneCounts}`);
        const files = await run(connection, "select name from sys.master_files where database_id = DB_ID('StockHollow') and type_desc = 'LOG'");
        check(files.resultSets[0].rows.map((r) => r[0]).join() === 'StockHollow_log', `log files: ${JSON.stringify(files.resultSets)}`);
        for (const sql of ['ALTER DATABASE [StockHollow] SET RECOVERY SIMPLE WITH NO_WAIT',
          "USE [StockHollow]; DBCC SHRINKFILE('StockHollow_log')",
          'ALTER DATABASE [StockHollow] SET RECOVERY FULL WITH NO_WAIT']) {
          const r = await run(connection, sql);
          check(!r.error, `${sql}: ${r.error && r.error.message}`);
        }
        return 'version, edition, Pixelhold, customer code, T0245 create/insert/purge, log clearing';
      } finally { connection.close(); }
    },
  },
  {
    name: "The KeyPart run's statements",
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        for (const sql of ['use [BRAXONVILLE01]',
          "update [BRAXONVILLE01].dbo.T0500 set C001 = '2' , C003 = '2024-03-15' , C051 = 'KeyPart 정리 시작(BRAXONVILLE01)' , C052 = 0 , C053 = 0 , C055 = '' ",
          'delete from [BRAXONVILLE01].dbo.T0501']) {
          const r = await run(connection, sql);
          check(!r.error, `${sql}: ${r.error && r.error.message}`);
        }
        const row = await run(connection, 'select C001,C002,C003,C011,C012,C013,C014,C015,C016,C017,C031,C032,C033,C034,C035,C036,C037,C038,C039 from [BRAXONVILLE01].dbo.T0500 ');
        check(row.resultSets[0].rows[0][0] === '2', `T0500.C001: ${row.resultSets[0].rows[0][0]}`);
        check(scalar(await run(connection, "select C004 from [BRAXONVILLE01].dbo.SETUP where C001 = 'STEM' and C003 = '07' ")) === '1', 'STEM-07');
        const init = await run(connection, "Exec SH_KeyInit 'DS' ");
        check(scalar(init) === '1' && init.returnStatus === 0, `SH_KeyInit: ${JSON.stringify(init.resultSets)}`);
        const missing = await run(connection, "Exec SH_NoSuchProc 'DS' ");
        check(missing.error && missing.error.number === 2812, 'unknown procedure');
        return 'T0500 read/update, T0501 delete, SETUP, Exec with return status 0, 2812';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Backup: success messages',
    body: async (s) => {
      const folder = BACKUP_FOLDER();
      fs.mkdirSync(folder, { recursive: true });
      const { connection } = await connect(s.port);
      try {
        const file = path.join(folder, 'StockHollow(20240315).ful');
        const r = await run(connection, `BACKUP DATABASE [StockHollow] TO DISK = '${file}' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, NAME = 'Full Backup of StockHollow' `);
        check(!r.error, r.error && r.error.message);
        const numbers = r.infos.map((m) => m.number);
        check(numbers.includes(4035) && numbers.includes(3014), `messages ${numbers}`);
        check(fs.existsSync(file), 'no backup file');
        const diff = await run(connection, `Backup DATABASE [StockHollow] TO DISK = '${path.join(folder, 'StockHollow(20240315).inc')}' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, COMPRESSION, DIFFERENTIAL, NAME = 'StockHollow백업' `);
        check(!diff.error && diff.infos.some((m) => m.number === 3014), `differential: ${diff.error && diff.error.message}`);
        return `4035 + 3014 as info messages (${numbers.join(', ')}); full and differential`;
      } finally {
        connection.close();
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'Backup: failure messages',
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        const r = await run(connection, "BACKUP DATABASE [StockHollow] TO DISK = '/nonexistent-folder/StockHollow.ful' WITH INIT, SKIP, NOUNLOAD, NOFORMAT, NAME = 'Full Backup of StockHollow' ");
        const numbers = r.errors.map((m) => m.number);
        check(r.error && numbers.join() === '3201,3013', `errors ${numbers}`);
        const unknown = await run(connection, "BACKUP DATABASE [Nowhere] TO DISK = 'x.ful' WITH INIT");
        check(unknown.errors.map((m) => m.number).join() === '911,3013', `unknown database: ${unknown.errors.map((m) => m.number)}`);
        return '3201 + 3013 (missing folder), 911 + 3013 (unknown database)';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Restore: HEADERONLY, FILELISTONLY, MOVE with NORECOVERY then RECOVERY, 3136, 3159',
    body: async (s) => {
      const folder = BACKUP_FOLDER();
      fs.mkdirSync(folder, { recursive: true });
      const { connection } = await connect(s.port);
      const ok = (r, what) => check(!r.error, `${what}: ${r.error && r.error.message}`);
      const errors = (r) => r.errors.map((m) => m.number).join();
      try {
        const full = path.join(folder, 'r.ful');
        const diff = path.join(folder, 'r.inc');
        ok(await run(connection, `BACKUP DATABASE [StockHollow] TO DISK = '${full}' WITH INIT, CHECKSUM`), 'full');
        ok(await run(connection, `BACKUP DATABASE [StockHollow] TO DISK = '${diff}' WITH INIT, DIFFERENTIAL`), 'differential');
        const head = async (file) => {
          const r = await run(connection, `RESTORE HEADERONLY FROM DISK = '${file}'`);
          ok(r, 'HEADERONLY');
          const set = r.resultSets[0];
          return Object.fromEntries(set.columns.map((c, k) => [c, set.rows[0][k]]));
        };
        const f = await head(full);
        const d = await head(diff);
        check(f.BackupType === 1 && d.BackupType === 5, `BackupType ${f.BackupType} / ${d.BackupType}`);
        check(f.HasBackupChecksums === true && f.IsCopyOnly === false, 'full flags');
        check(d.DifferentialBaseLSN === f.CheckpointLSN && d.DifferentialBaseGUID === f.BackupSetGUID, 'differential base');
        check(f.DatabaseName === 'StockHollow' && f.BackupStartDate instanceof Date, 'name and dates');
        const list = await run(connection, `RESTORE FILELISTONLY FROM DISK = '${full}'`);
        ok(list, 'FILELISTONLY');
        const files = list.resultSets[0];
        const at = (name) => files.columns.indexOf(name);
        const logical = files.rows.map((r) => r[at('LogicalName')]);
        check(files.rows.map((r) => r[at('Type')]).join() === 'D,L', 'file types');
        const moves = logical.map((l, k) => `MOVE '${l}' TO '${path.join(folder, `Copy${k}.dat`)}'`).join(', ');
        const restoring = await run(connection, `RESTORE DATABASE [Copy] FROM DISK = '${full}' WITH ${moves}, NORECOVERY, STATS = 50`);
        ok(restoring, 'restore of the full');
        check(restoring.infos.some((m) => m.number === 3211) && restoring.infos.some((m) => m.number === 3014), 'progress and success messages');
        const refused = await run(connection, 'select count(*) from Copy.dbo.T0101');
        check(errors(refused) === '927', `a restoring database: ${errors(refused)}`);
        const recovered = await run(connection, `RESTORE DATABASE [Copy] FROM DISK = '${diff}' WITH RECOVERY`);
        check(!recovered.error, `differential WITH RECOVERY: ${errors(recovered)} ${recovered.errors.map((m) => m.message)}`);
        check(scalar(await run(connection, 'select count(*) from Copy.dbo.T0101')) === 1, 'rows of the copy');
        const base = await run(connection, `RESTORE DATABASE [Copy] FROM DISK = '${diff}' WITH RECOVERY`);
        check(errors(base) === '3136,3013', `differential without its full: ${errors(base)}`);
        const over = await run(connection, `RESTORE DATABASE [StockHollow] FROM DISK = '${full}'`);
        check(errors(over) === '3159,3013', `over an existing database: ${errors(over)}`);
        return 'HEADERONLY and FILELISTONLY columns read by name; restore with MOVE, 927 while restoring, RECOVERY; 3136 + 3013, 3159 + 3013';
      } finally {
        connection.close();
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'DBCC CHECKDB: a sound database, a damaged restored one; DROP DATABASE',
    body: async (s) => {
      const folder = BACKUP_FOLDER();
      fs.mkdirSync(folder, { recursive: true });
      const { connection } = await connect(s.port);
      const ok = (r, what) => check(!r.error, `${what}: ${r.error && r.error.message}`);
      const checkdb = (db) => run(connection, `DBCC CHECKDB ([${db}]) WITH NO_INFOMSGS, ALL_ERRORMSGS`);
      try {
        const sound = await checkdb('StockHollow');
        ok(sound, 'CHECKDB of a sound database');
        check(sound.infos.length === 0 && sound.resultSets.length === 0, `a sound database answers nothing: ${JSON.stringify(sound.infos)}`);
        const full = path.join(folder, 'c.ful');
        ok(await run(connection, `BACKUP DATABASE [StockHollow] TO DISK = '${full}' WITH INIT`), 'full');
        const scratch = 'StockHollow_ArdenkeepCheck';
        const files = ['StockHollow', 'StockHollow_log'].map((l, k) => [l, path.join(folder, `${scratch}${k}.dat`)]);
        const moves = files.map(([l, p]) => `MOVE '${l}' TO '${p}'`).join(', ');
        ok(await run(connection, `RESTORE DATABASE [${scratch}] FROM DISK = '${full}' WITH ${moves}, RECOVERY`), 'restore');
        const damaged = await checkdb(scratch);
        const numbers = damaged.errors.map((m) => m.number);
        check(damaged.error, 'CHECKDB of a damaged database did not fail');
        check(numbers.length >= 2 && numbers.slice(0, -1).every((n) => n === 8939) && numbers[numbers.length - 1] === 8989, `errors ${numbers}`);
        check(damaged.errors.every((m) => m.class === 16), `severities ${damaged.errors.map((m) => m.class)}`);
        const summary = damaged.errors[damaged.errors.length - 1].message;
        check(summary === `CHECKDB found 0 allocation errors and ${numbers.length - 1} consistency errors in database '${scratch}'.`, summary);
        ok(await run(connection, `DROP DATABASE [${scratch}]`), 'DROP DATABASE');
        check(files.every(([, p]) => !fs.existsSync(p)), 'the dropped database\'s files remain');
        return `sound: no message; damaged: ${numbers.length - 1} × 8939 then 8989, severity 16, the request fails; DROP DATABASE deletes the MOVEd files`;
      } finally {
        connection.close();
        fs.rmSync(folder, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'Procedure answer: row counts, PRINT, two result sets',
    body: async (s) => {
      const { connection } = await connect(s.port, { database: 'BRAXONVILLE01' });
      try {
        const r = await run(connection, "Exec SH_T0120BKeyRebuild 'DS' ");
        check(!r.error, r.error && r.error.message);
        check(r.doneCounts[0] === 3, `row count of the procedure's DML first: ${r.doneCounts}`);
        check(r.infos.some((m) => m.number === 0 && m.message === '키 재구성 시작' && m.procName === 'SH_T0120BKeyRebuild'), `PRINT: ${JSON.stringify(r.infos)}`);
        check(r.resultSets.length === 2 && r.resultSets[0].rows[0][0] === '1' && r.resultSets[1].rows[0][0] === '0', `result sets: ${JSON.stringify(r.resultSets)}`);
        check(r.returnStatus === 0, `return status ${r.returnStatus}`);
        return 'DONEINPROC count 3, INFO from PRINT, result sets "1" then "0", return status 0';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Procedure answer: error after a result set',
    body: async (s) => {
      const { connection } = await connect(s.port, { database: 'BRAXONVILLE01' });
      try {
        const r = await run(connection, "Exec SH_T0123KeyRebuild 'DS' ");
        check(r.resultSets.length === 1 && r.resultSets[0].rows[0][0] === '1', `result set: ${JSON.stringify(r.resultSets)}`);
        check(r.error && r.error.number === 50000 && /T0123 failed/.test(r.error.message), `error: ${r.error && r.error.message}`);
        check(r.errors[0].procName === 'SH_T0123KeyRebuild', `procedure name: ${r.errors[0].procName}`);
        check(scalar(await run(connection, 'select 1')) === 1, 'session after the error');
        return 'the row "1", then error 50000 from the procedure; the session goes on';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Cancel of a running statement',
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        const started = Date.now();
        const pending = run(connection, 'select count(*) from T0101 -- waitfor_lock');
        setTimeout(() => connection.cancel(), 200);
        const r = await pending;
        const took = Date.now() - started;
        check(r.error && r.error.code === 'ECANCEL', `ended with ${r.error && (r.error.code || r.error.message)}`);
        check(took < 4000, `the acknowledgement took ${took} ms (cancel time-out 5000 ms)`);
        check(scalar(await run(connection, 'select 5')) === 5, 'the connection after the cancel');
        return `ECANCEL after ${took} ms; the connection goes on`;
      } finally { connection.close(); }
    },
  },
  {
    name: 'Cancel while rows stream stops the rest of the batch',
    body: async (s) => {
      const slow = await Standin.start(s.binary, SLOW_ROWS_CONFIG);
      try {
        const { connection } = await connect(slow.port);
        try {
          const values = Array.from({ length: 200 }, (_, i) => `(${i}, '${'x'.repeat(150)}')`).join(', ');
          check(!(await run(connection, `insert into Big (n, pad) values ${values}`)).error, 'fill Big');
          let rows = 0;
          const r = await run(connection, 'select n, pad from Big; insert into Marker values (1)', {
            onRow: () => { rows += 1; if (rows === 10) connection.cancel(); },
          });
          check(r.error && r.error.code === 'ECANCEL', `ended with ${r.error && (r.error.code || r.error.message)}`);
          check(rows < 200, `all ${rows} rows came`);
          check(scalar(await run(connection, 'select count(*) from Marker')) === 0, 'the statement after the cancel ran');
          return `ECANCEL after ${rows} of 200 rows; the INSERT after the SELECT never ran; the connection goes on`;
        } finally { connection.close(); }
      } finally { await slow.stop(); }
    },
  },
  {
    name: 'Request cancelled before it is sent (message flagged ignore)',
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        // Cancelled at once, before tedious has written the request: it ends the message it
        // began with the "ignore" bit instead of sending an ATTENTION.
        const traced = s.traceLines().length;
        const pending = run(connection, 'insert into Marker values (2)');
        connection.cancel();
        const r = await pending;
        check(r.error && r.error.code === 'ECANCEL', `ended with ${r.error && (r.error.code || r.error.message)}`);
        check(s.traceLines().length === traced, `received as a batch: ${JSON.stringify(s.traceLines().slice(traced))}`);
        check(scalar(await run(connection, 'select count(*) from Marker where n = 2')) === 0, 'the batch ran');
        return 'ECANCEL; nothing of the request ran or was taken for a batch; the next request is answered';
      } finally { connection.close(); }
    },
  },
  {
    name: 'Reset of the connection (pooled connection handed on)',
    body: async (s) => {
      const { connection, events } = await connect(s.port);
      try {
        const r = await run(connection, 'use master; set nocount on');
        check(!r.error, r.error && r.error.message);
        await new Promise((resolve, reject) => connection.reset((err) => (err ? reject(err) : resolve())));
        check(events.resets === 1, `reset acknowledgements: ${events.resets}`);
        const after = await run(connection, 'select DB_NAME()');
        check(scalar(after) === 'StockHollow', `DB_NAME() after the reset: ${scalar(after)}`);
        check(after.doneCounts.includes(1), 'NOCOUNT still on after the reset');
        return 'ENVCHANGE 18; back in the login database with NOCOUNT off';
      } finally { connection.close(); }
    },
  },
  {
    name: 'A large result across many packets',
    body: async (s) => {
      const { connection } = await connect(s.port, { options: { packetSize: 4096 } });
      try {
        await fillBig(connection);
        const r = await run(connection, 'select n, pad from Big order by n');
        check(!r.error, r.error && r.error.message);
        const rows = r.resultSets[0].rows;
        check(rows.length === 6400, `rows ${rows.length}`);
        check(rows.every((row) => row[1] === 'x'.repeat(150)), 'a value was cut or garbled');
        check(r.doneCounts.includes(6400), `row count ${r.doneCounts}`);
        return `${rows.length} rows of about 160 bytes in 4096-byte packets`;
      } finally { connection.close(); }
    },
  },
  {
    name: 'Korean text on Korean_Wansung_CI_AS (varchar in code page 949, nvarchar)',
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        const text = '한글 백업 완료';
        const r = await run(connection, `insert into Hangul (v, n) values ('${text}', N'${text}')`);
        check(!r.error, r.error && r.error.message);
        const back = await run(connection, "select v, n, datalength(v), datalength(n) from Hangul");
        const [v, n, vBytes, nBytes] = back.resultSets[0].rows[0];
        check(v === text && n === text, `read back: ${v} / ${n}`);
        check(vBytes === 14 && nBytes === 16, `bytes ${vBytes} / ${nBytes}`);
        check(back.resultSets[0].codepages[0] === 'CP949', `column code page ${back.resultSets[0].codepages[0]}`);
        const over = await run(connection, "insert into Hangul (v) values ('한글한글한글한글한글한')");
        check(over.error && over.error.number === 8152, `over-long: ${over.error && over.error.number}`);
        return 'both read back whole; 2 bytes a syllable in varchar; 8152 past 20 bytes';
      } finally { connection.close(); }
    },
  },
  {
    // A non-N literal goes through the database's code page: on Latin1 a Hangul syllable becomes
    // "?", on a _UTF8 collation it takes 3 bytes. The column's collation in COLMETADATA is what
    // tedious decodes varchar with, and the ENVCHANGE at login and on USE is the database's.
    name: 'Korean text on Latin1_General_CI_AS and Korean_100_CI_AS_SC_UTF8',
    body: async (s) => {
      const table = 'sql = create table Hangul (v varchar(20) null, n nvarchar(20) null)';
      const other = await Standin.start(s.binary, `[database Latin]\ncollation = Latin1_General_CI_AS\n${table}\n` +
        `[database KoreanUtf8]\ncollation = Korean_100_CI_AS_SC_UTF8\n${table}\n`);
      try {
        const latin = await connect(other.port, { database: 'Latin' });
        try {
          check(latin.connection.databaseCollation && latin.connection.databaseCollation.codepage === 'CP1252',
            `login collation: ${latin.connection.databaseCollation && latin.connection.databaseCollation.codepage}`);
          check(!(await run(latin.connection, "insert into Hangul (v, n) values ('한글 café', N'한글')")).error, 'insert on Latin1');
          const back = await run(latin.connection, 'select v, n, DATABASEPROPERTYEX(db_name(), \'Collation\') from Hangul');
          check(!back.error, back.error && back.error.message);
          const [v, n] = back.resultSets[0].rows[0];
          check(v === '?? café' && n === '한글', `Latin1 read back: ${v} / ${n}`);
          check(back.resultSets[0].codepages[0] === 'CP1252', `column code page ${back.resultSets[0].codepages[0]}`);
          check(!(await run(latin.connection, 'use KoreanUtf8')).error, 'USE');
          check(latin.connection.databaseCollation.codepage === 'utf-8',
            `collation after USE: ${latin.connection.databaseCollation.codepage}`);
        } finally { latin.connection.close(); }
        const utf8 = await connect(other.port, { database: 'KoreanUtf8' });
        try {
          check(scalar(await run(utf8.connection, "select datalength('한글')")) === 6, 'UTF-8 bytes of two syllables');
          check(!(await run(utf8.connection, "insert into Hangul (v) values ('한글한글한글')")).error, '6 syllables (18 bytes)');
          const back = await run(utf8.connection, 'select v from Hangul');
          check(back.resultSets[0].rows[0][0] === '한글한글한글', `UTF-8 read back: ${back.resultSets[0].rows[0][0]}`);
          check(back.resultSets[0].codepages[0] === 'utf-8', `column code page ${back.resultSets[0].codepages[0]}`);
          const over = await run(utf8.connection, "insert into Hangul (v) values ('한글한글한글한')");
          check(over.error && over.error.number === 8152, `7 syllables (21 bytes) into varchar(20): ${over.error && over.error.number}`);
        } finally { utf8.connection.close(); }
        return 'Latin1 (code page 1252): "?? café" in varchar, whole in nvarchar; UTF-8: read back whole, 3 bytes a syllable, 8152 past 20 bytes; the collation at login, on USE and in COLMETADATA';
      } finally { await other.stop(); }
    },
  },
  {
    name: 'varchar(max) longer than 8000 bytes',
    body: async (s) => {
      const { connection } = await connect(s.port);
      try {
        const r = await run(connection, `select cast('${'y'.repeat(9000)}' as varchar(max))`);
        check(!r.error && scalar(r).length === 9000, `got ${r.error ? r.error.message : scalar(r).length + ' characters'}`);
        return '9000 characters';
      } finally { connection.close(); }
    },
  },
];

async function fillBig(connection) {
  if (scalar(await run(connection, 'select count(*) from Big')) === 6400) return;
  const values = Array.from({ length: 100 }, (_, i) => `(${i}, '${'x'.repeat(150)}')`).join(', ');
  check(!(await run(connection, `insert into Big (n, pad) values ${values}`)).error, 'fill Big');
  for (let k = 0; k < 6; ++k)
    check(!(await run(connection, 'insert into Big (n, pad) select n, pad from Big')).error, 'fill Big');
}

function table(results) {
  const header = `| # | Case | tedious ${tediousVersion} | Detail |`;
  const lines = [header, '|---|---|---|---|'];
  results.forEach((r, k) => {
    lines.push(`| ${k + 1} | ${r.name} | ${r.status} | ${r.detail.replace(/\|/g, '\\|').replace(/\n/g, ' ')} |`);
  });
  return lines.join('\n') + '\n';
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  const standin = await Standin.start(args.binary);
  const results = [];
  try {
    for (const c of CASES) {
      try {
        const detail = await withLimit(c.body(standin), CASE_LIMIT_MS, c.name);
        results.push({ name: c.name, status: 'pass', detail, failed: false });
      } catch (err) {
        const message = err && err.message ? err.message : String(err);
        if (c.known) results.push({ name: c.name, status: 'known difference', detail: `${c.known} (${message})`, failed: false });
        else results.push({ name: c.name, status: 'FAIL', detail: message, failed: true });
      }
    }
  } finally {
    await standin.stop();
  }
  const text = table(results);
  process.stdout.write(text);
  if (args.table) fs.writeFileSync(args.table, text);
  const failed = results.filter((r) => r.failed).length;
  if (failed) console.error(`${failed} case(s) failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
