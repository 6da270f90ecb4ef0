// Lists the services a phone's RemoteXPC service directory (RSD) names, as an independent client
// reads them: node rsd_services.mjs HOST PORT  prints one "name<TAB>port" line per service, sorted.
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const library = join(here, 'node_modules/appium-ios-remotexpc/build/src');
const { RsdServiceCatalogClient } = await import(join(library, 'lib/remote-xpc/rsd-service-catalog-client.js'));

const [host, port] = process.argv.slice(2);
const client = new RsdServiceCatalogClient([host, Number(port)]);
try {
    const { services } = await client.connect({ timeoutMs: 20000 });
    const lines = services.map((service) => `${service.serviceName}\t${service.port}`).sort();
    process.stdout.write(lines.join('\n') + '\n');
} finally {
    await client.close();
}
