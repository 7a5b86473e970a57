// Answers the tests' questions with independent implementations: noble's
// ML-KEM-768 and typage (age-encryption). One request per line on standard
// input, words separated by spaces, bytes in hex; one answer line each on
// standard output ("error <message>" when the request fails).
import { createInterface } from "node:readline";
import * as age from "age-encryption";
import { ml_kem768 } from "@noble/post-quantum/ml-kem.js";

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const bytes = (text) => new Uint8Array(Buffer.from(text ?? "", "hex"));

const handlers = {
  // seed (d || z, 64 bytes) -> ek dk
  "mlkem-keygen": ([seed]) => {
    const { publicKey, secretKey } = ml_kem768.keygen(bytes(seed));
    return `${hex(publicKey)} ${hex(secretKey)}`;
  },
  // ek m -> c K
  "mlkem-encaps": ([ek, m]) => {
    const { cipherText, sharedSecret } = ml_kem768.encapsulate(bytes(ek), bytes(m));
    return `${hex(cipherText)} ${hex(sharedSecret)}`;
  },
  // dk c -> K
  "mlkem-decaps": ([dk, c]) => hex(ml_kem768.decapsulate(bytes(c), bytes(dk))),
  // -> identity recipient
  "age-keygen-pq": async () => {
    const identity = await age.generateHybridIdentity();
    return `${identity} ${await age.identityToRecipient(identity)}`;
  },
  // identity -> recipient
  "age-recipient": async ([identity]) => age.identityToRecipient(identity),
  // recipient... plaintext -> file (binary)
  "age-encrypt": async (words) => {
    const encrypter = new age.Encrypter();
    for (const recipient of words.slice(0, -1)) encrypter.addRecipient(recipient);
    return hex(await encrypter.encrypt(bytes(words[words.length - 1])));
  },
  // identity file -> plaintext
  "age-decrypt": async ([identity, file]) => {
    const decrypter = new age.Decrypter();
    decrypter.addIdentity(identity);
    return hex(await decrypter.decrypt(bytes(file)));
  },
};

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  const [command, ...words] = line.split(" ");
  try {
    if (!(command in handlers)) throw new Error(`unknown request ${command}`);
    process.stdout.write(`${await handlers[command](words)}\n`);
  } catch (error) {
    process.stdout.write(`error ${String(error.message ?? error).replaceAll("\n", " ")}\n`);
  }
}
