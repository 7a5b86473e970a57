// noble's ML-KEM-768 under Node: key generations, encapsulations and
// decapsulations per CPU second (the machines are shared), each run for about
// the given seconds, printed as "name ops_per_cpu_second" lines. Run by bench/run_pq.sh beside bench_pq.
// Usage: node bench/pq_noble.mjs [SECONDS]
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";

const oracles = join(dirname(fileURLToPath(import.meta.url)), "..", "tests", "oracles");
const require = createRequire(join(oracles, "package.json"));
const { ml_kem768 } = await import(require.resolve("@noble/post-quantum/ml-kem.js"));

const seconds = Number(process.argv[2] ?? 1);
const seed = new Uint8Array(64).fill(1);
const m = new Uint8Array(32).fill(3);
const { publicKey, secretKey } = ml_kem768.keygen(seed);
const { cipherText } = ml_kem768.encapsulate(publicKey, m);

function rate(name, operation) {
  for (let i = 0; i < 20; ++i) operation();  // warm the JIT
  let count = 0;
  const cpu = process.cpuUsage();
  const end = process.hrtime.bigint() + BigInt(Math.round(seconds * 1e9));
  while (process.hrtime.bigint() < end) {
    for (let i = 0; i < 10; ++i) operation();
    count += 10;
  }
  const used = process.cpuUsage(cpu);
  console.log(`${name} ${(count / ((used.user + used.system) / 1e6)).toFixed(1)}`);
}

rate("keygen", () => ml_kem768.keygen(seed));
rate("encaps", () => ml_kem768.encapsulate(publicKey, m));
rate("decaps", () => ml_kem768.decapsulate(cipherText, secretKey));
